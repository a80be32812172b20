#pragma once

// Keys sent to whichever widget has the focus, as a user's keys go. With no widget focused, QTest would
// abort the whole test binary and hide the cases after it: the test fails instead, and goes on.

#include <QApplication>
#include <QString>
#include <QTest>
#include <QWidget>

#include <gtest/gtest.h>

namespace koushin::test {

// The focused widget, or nullptr after recording a failure.
inline QWidget* focusForKeys(const char* what)
{
    QWidget* focus = QApplication::focusWidget();
    if (!focus)
        ADD_FAILURE() << "no widget has the focus for " << what;
    return focus;
}

inline void pressOnFocus(Qt::Key key, Qt::KeyboardModifiers modifiers = Qt::NoModifier)
{
    if (QWidget* focus = focusForKeys("a key"))
        QTest::keyClick(focus, key, modifiers);
}

// Key by key, with the character as the event's text (keyClicks knows only ASCII keys).
inline void typeOnFocus(const QString& text)
{
    for (const QChar ch : text) {
        if (QWidget* focus = focusForKeys("typing"))
            QTest::sendKeyEvent(QTest::Click, focus, Qt::Key_unknown, QString(ch), Qt::NoModifier);
        else
            return;
    }
}

} // namespace koushin::test
