#pragma once

#include <QString>

#include <optional>

namespace koushin {

class Messages;

// The unattended run ("/s"): the files, the check and the messages of the window's run, without
// building a window that nobody may be there to see. Needs a QCoreApplication and runs its event
// loop until the check has ended. Prints on standard output, in the report's form, each page that
// changed since the last run told of it (remembered beside the list), and shows one desktop
// notification at the end when there is something to say, naming each page with the first words
// that changed in it. With `showChanges`, each page's line is followed by what changed in it,
// indented and bounded. Returns the exit status, or nothing when there is no settings file (then a
// window would be needed).
std::optional<int> RunSilently(const QString& executablePath, Messages& messages, bool showChanges = false);

// The unattended run as the program starts it: with an application of its own and its messages on
// standard error, one line each. Returns nothing when the window should start after all (no settings
// file, and `windowPossible`); the application is gone by then.
std::optional<int> RunHeadless(int& argc, char** argv, bool windowPossible, bool showChanges = false);

} // namespace koushin
