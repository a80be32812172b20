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
