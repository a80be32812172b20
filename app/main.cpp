#include "app/Startup.h"
#include "app/StderrMessages.h"
#include "ui/MessageBoxes.h"
#include "ui/QtTranslation.h"
#include "ui/Unit1.h"

#include <QApplication>
#include <QIcon>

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
    koushin::InstallQtJapanese(app); // without it Qt's own buttons and dialogs stay English
    QApplication::setWindowIcon(QIcon(QStringLiteral(":/icons/koushin.svg")));

    koushin::StderrMessages lines;
    koushin::MessageBoxes boxes;
    koushin::Messages& messages = mode.headless ? static_cast<koushin::Messages&>(lines) : boxes;

    koushin::TForm1 form(messages, QCoreApplication::applicationFilePath(), mode.silent);
    boxes.setParent(&form);
    const koushin::StartOutcome& outcome = form.startOutcome();
    if (!outcome.showWindow)
        return outcome.exitCode;
    if (mode.headless) {
        // "/s" was ignored (no settings file yet), and the window has nowhere to go.
        std::fprintf(stderr, "koushin: 設定ﾌｧｲﾙ %s がないため /s は使えません。画面 (DISPLAY) もないため終了します\n",
                     qPrintable(form.IniPath));
        return 1;
    }
    form.show();
    return app.exec();
}
