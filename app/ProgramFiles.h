#pragma once

#include <QString>
#include <QStringList>

namespace koushin {

// Where the program's own files lie: beside its executable, whichever way it was started.
struct ProgramFiles {
    QString appDir;   // the executable's folder, ending in the separator
    QString iniPath;  // the settings file
    QString listPath; // "url.dat"
    QString program;  // the executable itself

    // The files a report must never replace: the list, the settings, the program and the window's lock.
    QStringList own() const;
};

ProgramFiles ProgramFilesOf(const QString& executablePath);

} // namespace koushin
