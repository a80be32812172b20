#include "app/Startup.h"

#include <QtGlobal>

#include <cstring>

namespace koushin {

namespace {

bool hasDisplay()
{
    return !qEnvironmentVariableIsEmpty("DISPLAY") || !qEnvironmentVariableIsEmpty("WAYLAND_DISPLAY");
}

void dropMessage(QtMsgType, const QMessageLogContext&, const QString&) {}

} // namespace

StartMode DetectStartMode(int argc, const char* const* argv)
{
    StartMode mode;
    mode.silent = argc == 2 && std::strcmp(argv[1], "/s") == 0;
    mode.help = argc == 2 && std::strcmp(argv[1], "--help") == 0;
    mode.version = argc == 2 && std::strcmp(argv[1], "--version") == 0;
    if (mode.help || mode.version)
        return mode; // text on standard output, wherever it is run
    const bool display = hasDisplay();
    mode.headless = mode.silent && !display;
    // A platform chosen explicitly (offscreen, say) needs no display of ours.
    mode.noDisplay = !mode.silent && !display && !qEnvironmentVariableIsSet("QT_QPA_PLATFORM");
    return mode;
}

void PrepareHeadless()
{
    qputenv("QT_QPA_PLATFORM", "offscreen");
    qInstallMessageHandler(dropMessage);
}

} // namespace koushin
