#include "app/ProgramFiles.h"

#include "check/PageMemory.h"

#include "app/Settings.h"
#include "app/UnattendedLock.h"
#include "app/WindowLock.h"
#include "core/Error.h"
#include "core/FileMessage.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>

#include <cerrno>
#include <cstring>
#include <pwd.h>
#include <sys/stat.h>
#include <unistd.h>

namespace koushin {

namespace {

// $HOME when it is an absolute path, else the home the user database gives: a timer or a cron job
// may start the program without HOME, and "/" or the working folder is nobody's home.
QString homeFolder()
{
    QString home = qEnvironmentVariable("HOME");
    if (!home.isEmpty() && QDir::isAbsolutePath(home))
        return home;
    if (const struct passwd* entry = ::getpwuid(::getuid()); entry && entry->pw_dir && entry->pw_dir[0] == '/')
        return QFile::decodeName(entry->pw_dir);
    return QDir::rootPath(); // no home at all
}

// $XDG_CONFIG_HOME, or ~/.config when it is unset, empty or relative (which the XDG rules ignore).
QString userConfigHome()
{
    QString configured = qEnvironmentVariable("XDG_CONFIG_HOME");
    if (!configured.isEmpty() && QDir::isAbsolutePath(configured))
        return configured;
    return homeFolder() + QStringLiteral("/.config");
}

} // namespace

QStringList ProgramFiles::own() const
{
    return {listPath, iniPath, program, lockPath, seenPath, pagesPath, textsPath, unattendedLockPath};
}

ProgramFiles ProgramFilesOf(const QString& executablePath)
{
    const QFileInfo exe(executablePath);
    const bool installed = exe.absoluteDir().dirName() == QStringLiteral("bin");
    const QString dir =
        installed ? QDir::cleanPath(userConfigHome() + QStringLiteral("/koushin")) + u'/' : exe.absolutePath() + u'/';
    ProgramFiles files;
    files.filesDir = dir;
    files.iniPath = dir + QFileInfo(IniPathFor(executablePath)).fileName();
    files.listPath = dir + QStringLiteral("url.dat");
    files.lockPath = WindowLockPath(dir);
    files.seenPath = dir + QStringLiteral("koushin.seen");
    files.pagesPath = dir + QStringLiteral("koushin.pages");
    files.textsPath = TextsPathOf(files.pagesPath);
    files.unattendedLockPath = UnattendedLockPath(dir);
    files.program = executablePath;
    return files;
}

void CreateFilesDir(const ProgramFiles& files)
{
    const QString dir = QDir::cleanPath(files.filesDir);
    if (QFileInfo(dir).isDir())
        return;
    // Each missing folder on the way is the user's alone, as the XDG rules ask for.
    const QStringList parts = dir.split(u'/', Qt::SkipEmptyParts);
    QString path;
    for (const QString& part : parts) {
        path += u'/' + part;
        // EEXIST is the normal answer for the folders already there, and their mode is not
        // changed. A plain file of that name gives it too, which is why the result is checked once
        // more after the loop.
        if (::mkdir(QFile::encodeName(path).constData(), 0700) != 0 && errno != EEXIST)
            throw Error("ﾌｫﾙﾀﾞ " + pathText(path) + " を作成できません (" + std::strerror(errno) + ")");
    }
    if (!QFileInfo(dir).isDir())
        throw Error("ﾌｫﾙﾀﾞ " + pathText(dir) + " を作成できません (同じ名前のﾌｧｲﾙがあります)");
}

} // namespace koushin
