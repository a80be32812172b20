#pragma once

#include <QString>

namespace koushin {

class Messages;

// "--import FILE": adds to the list what the window's preview would add from a bookmarks file, an
// OPML or a list of addresses (every new web page that fits, titles fetched for those without one),
// without a window or a display. Says on standard output how many pages were added and through
// `messages` (standard error) which were left out and why. Holds the window's lock meanwhile, as a
// window would, so that no window writes the list at the same time. Nothing is changed when the file
// cannot be read (status 1). Needs a QCoreApplication, whose event loop it runs while titles come in.
int RunImport(const QString& executablePath, const QString& file, Messages& messages);

// "--export FILE": writes the list in the form the name ends in (.html, .opml, .txt), with the
// report's refusals (never over the list, the settings or another file of ours). Holds the lock too.
int RunExport(const QString& executablePath, const QString& file, Messages& messages);

// Either of them as the program starts it: with an application of its own, its messages on standard
// error. `file` is taken from the working folder.
int RunListCommandHeadless(int& argc, char** argv, bool import, const QString& file);

} // namespace koushin
