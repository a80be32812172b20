/*
 * Detects whether a file still has the content last remembered, by SHA-256 digest instead of a
 * kept copy of the bytes, and renames a file out of the way under a free name.
 */
#include "app/ListOnDisk.h"

#include "core/Error.h"
#include "core/FileMessage.h"
#include "core/FileText.h"

#include <QCryptographicHash>
#include <QFile>
#include <QFileInfo>

namespace koushin {

namespace {

QByteArray digestOf(const QByteArray& bytes)
{
    return QCryptographicHash::hash(bytes, QCryptographicHash::Sha256);
}

} // namespace

void ListOnDisk::remember(const QByteArray& bytes)
{
    digest_ = digestOf(bytes);
}

bool ListOnDisk::safeToReplace(const QString& path) const
{
    if (!QFileInfo::exists(path))
        return true;
    // A file is there but nothing was remembered, so its content counts as unseen.
    if (!digest_)
        return false;
    try {
        return digestOf(readWholeFile(path)) == *digest_;
    } catch (const Error&) {
        return false;
    }
}

bool ListOnDisk::holds(const QString& path, const QByteArray& bytes) const
{
    // The given bytes are compared first, so a changed list costs no file read. The existence
    // check is needed because safeToReplace() also accepts a missing file.
    return digest_ && digestOf(bytes) == *digest_ && QFileInfo::exists(path) && safeToReplace(path);
}

QString MoveAside(const QString& path)
{
    QString kept = path + QStringLiteral(".bak");
    for (int n = 2; QFileInfo::exists(kept); ++n)
        kept = path + QStringLiteral(".bak%1").arg(n);
    // rename() never replaces an existing file, so a name taken meanwhile fails instead of losing it.
    if (!QFile::rename(path, kept))
        throw FileError(path, "を " + pathText(kept) + " に退避できません");
    return kept;
}

} // namespace koushin
