#pragma once

#include <QString>

namespace koushin {

// What the raw command line and the environment say about this start, looked at before Qt takes
// its own options out of the arguments.
struct StartMode {
    bool silent = false;    // "/s" alone, or "/s --changes": the unattended run, never a window
    bool changes = false;   // "/s --changes": what changed in each page is told after its line
    bool display = false;   // DISPLAY or WAYLAND_DISPLAY names somewhere to show a window
    bool noDisplay = false; // a window would be needed but there is nowhere to show it
    bool help = false;      // exactly one argument, "--help": the usage on standard output
    bool version = false;   // exactly one argument, "--version"
    // "--import FILE" or "--export FILE", and nothing else: the list in or out, never a window.
    QString importFile;
    QString exportFile;
};

StartMode DetectStartMode(int argc, const char* const* argv);

} // namespace koushin
