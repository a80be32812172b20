#include "app/ListExchangeRun.h"
#include "app/ProgramFiles.h"
#include "app/SessionEndSignals.h"
#include "app/SilentRun.h"
#include "app/Startup.h"
#include "app/Usage.h"
#include "app/WindowLock.h"
#include "ui/MainWindow.h"
#include "ui/MessageBoxes.h"
#include "ui/OpenWindow.h"
#include "ui/QtTranslation.h"

#include <QApplication>
#include <QIcon>

#include <csignal>
#include <cstdio>
#include <memory>
#include <optional>

int main(int argc, char* argv[])
{
    // A closed pipe on stderr (cron's mail gone, `| head`) makes a write fail, not the program end.
    std::signal(SIGPIPE, SIG_IGN);
    const koushin::StartMode mode = koushin::DetectStartMode(argc, argv);
    if (mode.version) {
        std::fputs(qPrintable(koushin::VersionText()), stdout);
        return 0;
    }
    if (mode.help) {
        QCoreApplication app(argc, argv);
        std::fputs(koushin::UsageText(koushin::ProgramFilesOf(QCoreApplication::applicationFilePath())).toUtf8(),
                   stdout);
        return 0;
    }
    if (!mode.importFile.isEmpty() || !mode.exportFile.isEmpty()) {
        // No window and no display: a feed reader's command line, for scripts too.
        const bool import = !mode.importFile.isEmpty();
        return koushin::RunListCommandHeadless(argc, argv, import, import ? mode.importFile : mode.exportFile);
    }
    if (mode.silent) {
        // Never a window or a box: nobody may be there to answer, and a box left open would hold up
        // every later run of a timer.
        if (const std::optional<int> status = koushin::RunHeadless(argc, argv, mode.display, mode.changes))
            return *status;
        // Without a settings file "/s" is ignored: the window starts as for any other command line.
    }
    if (mode.noDisplay) {
        std::fputs("koushin: 画面 (DISPLAY) がないため、ｳｨﾝﾄﾞｳを開けません\n", stderr);
        return 1;
    }

    QApplication app(argc, argv);
    // The Wayland app id: the desktop finds the menu entry's name and icon by it.
    QGuiApplication::setDesktopFileName(QStringLiteral(KOUSHIN_DESKTOP_ID));
    koushin::InstallQtJapanese(app); // without it Qt's own buttons and dialogs stay English
    QApplication::setWindowIcon(QIcon(QStringLiteral(":/icons/koushin.svg")));
    const koushin::ProgramFiles files = koushin::ProgramFilesOf(QCoreApplication::applicationFilePath());

    // A window on these files already: it comes to the front, and that is all this start does.
    // Then one window per folder.
    koushin::MessageBoxes boxes;
    koushin::WindowLock windowLock(files.lockPath);
    const QByteArray activationToken = koushin::ActivationTokenToHand();
    if (koushin::ShowOpenWindow(files, activationToken))
        return 0;
    try {
        koushin::CreateFilesDir(files);
    } catch (const std::exception&) {
        // The lock cannot be made either, which the user is told next.
    }
    // A window started at the same instant holds the lock a moment before it listens: it is asked
    // again for a while before the user is told that it is open.
    if (windowLock.tryLock() == koushin::WindowLock::Result::HeldByAnotherWindow &&
        koushin::ReachOpenWindow(files, activationToken))
        return 0;
    if (!koushin::TakeWindowLock(windowLock, boxes))
        return 0;
    // The end of the session ends the window as a close does.
    koushin::SessionEndSignals sessionEnd;

    koushin::MainWindow form(boxes, QCoreApplication::applicationFilePath());
    boxes.setParent(&form);
    QObject::connect(&sessionEnd, &koushin::SessionEndSignals::received, &form, [&form] {
        // A check under way is cancelled by the close; exit() also ends a dialog's loop, if one is open.
        if (form.close())
            QCoreApplication::exit(0);
    });
    sessionEnd.start();
    koushin::OpenWindowServer openWindow(form, files);
    form.show();
    return app.exec();
}
