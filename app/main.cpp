#include "app/Startup.h"
#include "app/StderrMessages.h"
#include "app/WindowLock.h"
#include "ui/MessageBoxes.h"
#include "ui/Unit1.h"

#include <QApplication>
#include <QFileInfo>
#include <QIcon>
#include <QLockFile>

#include <cstdio>
#include <memory>

int main(int argc, char* argv[])
{
    const koushin::StartMode mode = koushin::DetectStartMode(argc, argv);
    if (mode.noDisplay) {
        std::fputs("koushin: 画面 (DISPLAY) がないため、ｳｨﾝﾄﾞｳを開けません\n", stderr);
        return 1;
    }
    if (mode.headless)
        koushin::PrepareHeadless();

    QApplication app(argc, argv);
    QApplication::setWindowIcon(QIcon(QStringLiteral(":/icons/koushin.svg")));

    koushin::StderrMessages lines;
    koushin::MessageBoxes boxes;
    koushin::Messages& messages = mode.headless ? static_cast<koushin::Messages&>(lines) : boxes;

    // One window per folder; "/s" only reads the files and may run beside it.
    QLockFile windowLock(
        koushin::WindowLockPath(QFileInfo(QCoreApplication::applicationFilePath()).absolutePath()));
    if (!mode.silent && !koushin::TakeWindowLock(windowLock, messages))
        return 0;

    koushin::TForm1 form(messages, QCoreApplication::applicationFilePath(), mode.silent);
    boxes.setParent(&form);
    const koushin::StartOutcome& outcome = form.startOutcome();
    if (!outcome.showWindow)
        return outcome.exitCode;
    if (mode.silent && !mode.headless && !koushin::TakeWindowLock(windowLock, messages))
        return 0; // "/s" was ignored: a window after all
    if (mode.headless) {
        // "/s" was ignored (no settings file yet), and the window has nowhere to go.
        std::fprintf(stderr, "koushin: 設定ﾌｧｲﾙ %s がないため /s は使えません。画面 (DISPLAY) もないため終了します\n",
                     qPrintable(form.IniPath));
        return 1;
    }
    form.show();
    return app.exec();
}
