/*
 * A line edit that turns a plain Escape into the closed_ callback and Enter or Down into done_,
 * and leaves other keys to QLineEdit. Both callbacks are called without a check, so neither may be
 * empty.
 */
#include "ui/FindField.h"

#include <QKeyEvent>

#include <utility>

namespace koushin {

namespace {

bool isEscape(const QKeyEvent& event)
{
    return event.key() == Qt::Key_Escape && event.modifiers() == Qt::NoModifier;
}

} // namespace

FindField::FindField(QWidget* parent, std::function<void()> closed, std::function<void()> done)
    : QLineEdit(parent), closed_(std::move(closed)), done_(std::move(done))
{
}

bool FindField::event(QEvent* event)
{
    // Taken before the window's Escape shortcut can see it.
    if (event->type() == QEvent::ShortcutOverride && isEscape(*static_cast<QKeyEvent*>(event))) {
        // Accepting the override makes Qt send the key on as an ordinary key press, which then
        // reaches keyPressEvent().
        event->accept();
        return true;
    }
    return QLineEdit::event(event);
}

void FindField::keyPressEvent(QKeyEvent* event)
{
    if (isEscape(*event)) {
        closed_();
        return;
    }
    const int key = event->key();
    // The Enter of the number pad comes with KeypadModifier, so that flag is masked out before
    // asking for no modifiers.
    if ((event->modifiers() & ~Qt::KeypadModifier) == Qt::NoModifier &&
        (key == Qt::Key_Return || key == Qt::Key_Enter || key == Qt::Key_Down)) {
        done_();
        return;
    }
    QLineEdit::keyPressEvent(event);
}

} // namespace koushin
