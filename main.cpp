#include "app/Settings.h"
#include "app/SilentRun.h"
#include "app/Startup.h"
#include "app/StderrMessages.h"
#include "app/WindowLock.h"
#include "ui/MessageBoxes.h"
#include "ui/QtTranslation.h"
#include "ui/MainWindow.h"

#include <QApplication>
#include <QFileInfo>
#include <QIcon>
#include <QLockFile>

#include <cstdio>
#include <memory>
#include <optional>

int main(int argc, char* argv[])
{
    const koushin::StartMode mode = koushin::DetectStartMode(argc, argv);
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
                     qPrintable(koushin::IniPathFor(program)));
        return 1;
    }

    QApplication app(argc, argv);
    koushin::InstallQtJapanese(app); // without it Qt's own buttons and dialogs stay English
    QApplication::setWindowIcon(QIcon(QStringLiteral(":/icons/koushin.svg")));

    koushin::MessageBoxes boxes;
    // One window per folder; "/s" only reads the files and may run beside it.
    QLockFile windowLock(
        koushin::WindowLockPath(QFileInfo(QCoreApplication::applicationFilePath()).absolutePath()));
    if (!mode.silent && !koushin::TakeWindowLock(windowLock, boxes))
        return 0;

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
    if (mode.silent && !koushin::TakeWindowLock(windowLock, boxes))
        return 0; // "/s" was ignored: a window after all
    form.show();
    return app.exec();
}
