#pragma once

#include <QString>
#include <QStringList>

namespace koushin {

// Where the program's own files lie. Beside the executable, as the Windows version keeps them,
// unless the executable's folder is named "bin" (/usr/bin, /usr/local/bin, ~/.local/bin): an
// installed program cannot write there, so its files go to $XDG_CONFIG_HOME/koushin/
// (~/.config/koushin/ by default).
struct ProgramFiles {
    QString filesDir;  // the folder that holds them, ending in the separator; a relative report path starts here
    QString iniPath;   // the settings file: the executable's name with ".ini"
    QString listPath;  // "url.dat"
    QString lockPath;  // "koushin.lock", present while a window is open on these files
    QString seenPath;  // "koushin.seen", what the unattended run last saw
    QString pagesPath; // "koushin.pages", what the checks learned of each page
    QString textsPath; // "koushin.texts", each page's text as the checks last read it
    QString unattendedLockPath; // "koushin.unattended.lock", held by /s and by the window's check while they run
    QString program;            // the executable itself

    // The files a report must never replace: the list, the settings, the program, the locks and the
    // checks' memories.
    QStringList own() const;
};

ProgramFiles ProgramFilesOf(const QString& executablePath);

// Makes the files' folder (and any missing folder above it) with mode 0700 when it is not there yet.
// Throws Error naming the folder when it cannot be made.
void CreateFilesDir(const ProgramFiles& files);

} // namespace koushin
