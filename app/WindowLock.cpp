#include "app/WindowLock.h"

#include <QDir>
#include <QFileInfo>

namespace koushin {

QString WindowLockPath(const QString& appDir)
{
    return QDir(appDir).filePath(QStringLiteral("koushin.lock"));
}

bool TakeWindowLock(QLockFile& lock, Messages& messages)
{
    // Held as long as the window is open, so age says nothing: only a holder that is gone makes it stale.
    lock.setStaleLockTime(0);
    if (lock.tryLock(0) || lock.error() != QLockFile::LockFailedError)
        return true;
    messages.information(
        QStringLiteral("%1 のﾘｽﾄは、すでにほかのｳｨﾝﾄﾞｳで開いています。そのｳｨﾝﾄﾞｳをお使いください")
            .arg(QDir::toNativeSeparators(QFileInfo(lock.fileName()).absolutePath())));
    return false;
}

} // namespace koushin
