#include "app/ProgramFiles.h"
#include "app/SessionEndSignals.h"
#include "app/SilentRun.h"
#include "app/Startup.h"
#include "app/StderrMessages.h"
#include "app/Usage.h"
#include "app/WindowLock.h"
#include "ui/MessageBoxes.h"
#include "ui/OpenWindow.h"
#include "ui/QtTranslation.h"
#include "ui/MainWindow.h"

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
    if (mode.noDisplay) {
        std::fputs("koushin: 画面 (DISPLAY) がないため、ｳｨﾝﾄﾞｳを開けません\n", stderr);
        return 1;
    }
    if (mode.headless) {
        // No window, no fonts, no pictures: what a run that shows nothing needs, and no more.
        koushin::PrepareHeadless();
        QCoreApplication app(argc, argv);
        koushin::StderrMessages lines;
        const QString program = QCoreApplication::applicationFilePath();
        if (const std::optional<int> status = koushin::RunSilently(program, lines))
            return *status;
        // "/s" is ignored without a settings file, and the window has nowhere to go.
        std::fprintf(stderr, "koushin: 設定ﾌｧｲﾙ %s がないため /s は使えません。画面 (DISPLAY) もないため終了します\n",
                     qPrintable(koushin::ProgramFilesOf(program).iniPath));
        return 1;
    }

    QApplication app(argc, argv);
    koushin::InstallQtJapanese(app); // without it Qt's own buttons and dialogs stay English
    QApplication::setWindowIcon(QIcon(QStringLiteral(":/icons/koushin.svg")));
    const koushin::ProgramFiles files = koushin::ProgramFilesOf(QCoreApplication::applicationFilePath());

    // A window on these files already: it comes to the front, and that is all this start does.
    // Then one window per folder; "/s" only reads the files and may run beside it.
    koushin::MessageBoxes boxes;
    koushin::WindowLock windowLock(files.lockPath);
    auto takeFiles = [&] {
        if (koushin::ShowOpenWindow(files))
            return false;
        try {
            koushin::CreateFilesDir(files);
        } catch (const std::exception&) {
            // The lock cannot be made either, which the user is told next.
        }
        return koushin::TakeWindowLock(windowLock, boxes);
    };
    // The end of the session ends the window as a close does; an unattended run just stops.
    std::optional<koushin::SessionEndSignals> sessionEnd;
    if (!mode.silent) {
        if (!takeFiles())
            return 0;
        sessionEnd.emplace();
    }

    koushin::MainWindow form(boxes, QCoreApplication::applicationFilePath(), mode.silent);
    boxes.setParent(&form);
    const koushin::StartOutcome& outcome = form.startOutcome();
    if (outcome.silentCheckRunning) {
        // "/s" from a desktop session: the boxes can be answered, so the window's run serves.
        // Queued: the run ends inside the event loop, and exit() needs the loop running.
        QObject::connect(&form, &koushin::MainWindow::silentCheckFinished, &app, &QCoreApplication::exit,
                         Qt::QueuedConnection);
        return app.exec();
    }
    if (!outcome.showWindow)
        return outcome.exitCode;
    if (mode.silent) {
        if (!takeFiles())
            return 0; // "/s" was ignored: a window after all
        sessionEnd.emplace();
    }
    QObject::connect(&*sessionEnd, &koushin::SessionEndSignals::received, &form, [&form] {
        // A check under way is cancelled by the close; exit() also ends a dialog's loop, if one is open.
        if (form.close())
            QCoreApplication::exit(0);
    });
    sessionEnd->start();
    koushin::OpenWindowServer openWindow(form, files);
    form.show();
    return app.exec();
}
