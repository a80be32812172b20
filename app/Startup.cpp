/*
 * Matches the raw arguments exactly, by count and by case-sensitive word, so any other command
 * line leaves every mode flag false and counts as a window start.
 */
#include "app/Startup.h"

#include <QtGlobal>

#include <cstring>

namespace koushin {

StartMode DetectStartMode(int argc, const char* const* argv)
{
    StartMode mode;
    mode.changes = argc == 3 && std::strcmp(argv[1], "/s") == 0 && std::strcmp(argv[2], "--changes") == 0;
    // argc includes the program name: "/s" alone gives 2, "/s --changes" gives 3. Needs changes
    // set first.
    mode.silent = (argc == 2 && std::strcmp(argv[1], "/s") == 0) || mode.changes;
    mode.help = argc == 2 && std::strcmp(argv[1], "--help") == 0;
    mode.version = argc == 2 && std::strcmp(argv[1], "--version") == 0;
    if (argc == 3 && std::strcmp(argv[1], "--import") == 0)
        mode.importFile = QString::fromLocal8Bit(argv[2]);
    if (argc == 3 && std::strcmp(argv[1], "--export") == 0)
        mode.exportFile = QString::fromLocal8Bit(argv[2]);
    if (mode.help || mode.version || !mode.importFile.isEmpty() || !mode.exportFile.isEmpty())
        return mode; // text on standard output, wherever it is run
    // A variable set to an empty string counts as no display.
    mode.display = !qEnvironmentVariableIsEmpty("DISPLAY") || !qEnvironmentVariableIsEmpty("WAYLAND_DISPLAY");
    // A platform chosen explicitly (offscreen, say) needs no display of ours.
    mode.noDisplay = !mode.silent && !mode.display && !qEnvironmentVariableIsSet("QT_QPA_PLATFORM");
    return mode;
}

} // namespace koushin
