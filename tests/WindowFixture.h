#pragma once

// The main window under the offscreen platform, shown, with its files in a folder of its own.

#include "FocusKeys.h"
#include "QtPrinters.h"
#include "RecordingMessages.h"
#include "TestSupport.h"
#include "WindowParts.h"

#include "ui/MainWindow.h"
#include "ui/PageDialog.h"
#include "ui/PageGrid.h"

#include <QApplication>
#include <QTest>
#include <QTimer>

#include <functional>
#include <memory>

namespace koushin::test {

class WindowFixture : public testing::Test {
protected:
    using C = PageTable::Column;

    static QByteArray settings(const QByteArray& more = {}) { return "[Main]\r\nPATH=\r\nCHECKED=0\r\n" + more; }
    // `count` entries: T1, T2, ... at http://u1/, http://u2/, ..., watched at http://v1/, ...
    static QByteArray entries(int count)
    {
        QByteArray list;
        for (int i = 1; i <= count; ++i) {
            const QByteArray n = QByteArray::number(i);
            list += "T" + n + ",,http://u" + n + "/,http://v" + n + "/\r\n";
        }
        return list;
    }

    QString path(const QString& name) const { return dir.filePath(name); }
    QString iniPath() const { return path("koushin.ini"); }
    QString listPath() const { return path("url.dat"); }

    // Writes the files (none when `iniBytes` is empty) and opens a window on them, shown.
    std::unique_ptr<MainWindow> openWindow(const QByteArray& iniBytes, const QByteArray& list)
    {
        if (!iniBytes.isEmpty()) {
            writeBytes(iniPath(), iniBytes);
            writeBytes(listPath(), list);
        }
        auto window = std::make_unique<MainWindow>(messages, path("koushin"));
        window->setUrlOpener([this](const QString& url) {
            opened << url;
            return desktopOpens;
        });
        window->show();
        EXPECT_TRUE(QTest::qWaitForWindowExposed(window.get()));
        return window;
    }
    void open(const QByteArray& iniBytes, const QByteArray& list) { form = openWindow(iniBytes, list); }

    QPoint cellCentre(int row, int column = C::Title) const
    {
        return pageGrid(form)->visualRect(pageGrid(form)->indexOf(row, column)).center();
    }
    QWidget* viewport() const { return pageGrid(form)->viewport(); }
    void click(int row) { QTest::mouseClick(viewport(), Qt::LeftButton, {}, cellCentre(row)); }
    // The titles of the rows the grid shows, top to bottom, empty rows included.
    QStringList shownTitles() const
    {
        QStringList titles;
        const QAbstractItemModel* model = pageGrid(form)->model();
        for (int r = 0; r < model->rowCount(); ++r)
            titles << model->index(r, C::Title).data().toString();
        return titles;
    }

    // Runs the entry dialog's modal loop with `drive` acting inside it, once it has the focus.
    void whileDialogRuns(const std::function<void()>& drive)
    {
        QTimer::singleShot(0, pageDialog(form), [this, drive] {
            ASSERT_TRUE(QTest::qWaitFor([this] {
                const QWidget* focus = QApplication::focusWidget();
                return pageDialog(form)->isActiveWindow() && focus && focus->window() == pageDialog(form);
            }));
            drive();
            if (pageDialog(form)->isVisible())
                pageDialog(form)->done(QDialog::Rejected);
        });
    }
    // Makes the window the active one, as a click on it would, so that its keys reach it.
    void activate()
    {
        form->activateWindow();
        ASSERT_TRUE(QTest::qWaitFor([this] { return QApplication::activeWindow() == form.get(); }));
    }
    static void typeKeys(const QString& text) { QTest::keyClicks(QApplication::focusWidget(), text); }
    static void press(Qt::Key key, Qt::KeyboardModifiers modifiers = {})
    {
        QTest::keyClick(QApplication::focusWidget(), key, modifiers);
    }

    QTemporaryDir dir;
    RecordingMessages messages;
    QStringList opened;
    bool desktopOpens = true; // what the desktop answers when asked to open a page
    std::unique_ptr<MainWindow> form;
};

} // namespace koushin::test
