#include "app/ProgramFiles.h"

#include "app/Settings.h"
#include "app/WindowLock.h"

#include <QFileInfo>

namespace koushin {

QStringList ProgramFiles::own() const
{
    return {listPath, iniPath, program, WindowLockPath(appDir)};
}

ProgramFiles ProgramFilesOf(const QString& executablePath)
{
    const QString appDir = QFileInfo(executablePath).absolutePath() + u'/';
    return {appDir, IniPathFor(executablePath), appDir + QStringLiteral("url.dat"), executablePath};
}

} // namespace koushin
