#pragma once

#include <QString>

namespace koushin {

// What the raw command line and the environment say about this start, looked at before Qt takes
// its own options out of the arguments.
struct StartMode {
    bool silent = false;   // exactly one argument, and it is "/s"
    bool headless = false; // silent, and no display to show anything on
    bool noDisplay = false; // a window would be needed but there is nowhere to show it
    bool help = false;      // exactly one argument, "--help": the usage on standard output
    bool version = false;   // exactly one argument, "--version"
};

StartMode DetectStartMode(int argc, const char* const* argv);

// For a headless run: Qt draws offscreen and keeps its own warnings to itself, so standard error
// holds only the program's messages.
void PrepareHeadless();

} // namespace koushin
