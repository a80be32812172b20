#include "check/ReportPath.h"

#include "core/Error.h"
#include "core/FileMessage.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>

#include <optional>
#include <sys/stat.h>

namespace koushin {

namespace {

// As many links as the kernel follows before it gives up (ELOOP).
constexpr int kMaxLinks = 40;

bool isWindowsPath(const QString& path)
{
    const bool drive = path.size() >= 2 && path.at(1) == u':' && path.at(0).isLetter() && path.at(0).unicode() < 0x80;
    return drive || path.startsWith(QStringLiteral("\\\\"));
}

// The path with every link followed, also where the last one leads to nothing yet; nothing when the
// links go round in a circle.
std::optional<QString> followLinks(QString path)
{
    for (int i = 0; i < kMaxLinks; ++i) {
        const QFileInfo info(path);
        if (!info.isSymbolicLink()) {
            if (info.exists())
                return info.canonicalFilePath();
            // Not there yet: its folder may still be reached through links.
            const QString folder = QFileInfo(info.absolutePath()).canonicalFilePath();
            return folder.isEmpty() ? QDir::cleanPath(info.absoluteFilePath()) : QDir(folder).filePath(info.fileName());
        }
        path = info.symLinkTarget();
    }
    return std::nullopt;
}

std::string refused(const QString& path, const QString& resolved, const char* what)
{
    std::string text = "出力先 " + pathText(path);
    if (resolved != path)
        text += " (" + pathText(resolved) + " へのﾘﾝｸ)";
    return text + " は" + what;
}

} // namespace

QString resolveReportPath(const QString& typed, const QString& filesDir, const QStringList& ownFiles)
{
    if (typed.isEmpty())
        throw Error("出力先が指定されていません");
    if (isWindowsPath(typed))
        throw Error("出力先 " + typed.toStdString() +
                    " は Windows のﾊﾟｽです。出力先のﾌｧｲﾙを「参照」で選び直してください");

    QString path = QDir::cleanPath(QDir(filesDir).absoluteFilePath(typed));
    // "new/" names a folder, even one that is not there yet: cleaning the path must not make it a file.
    const QString last = typed.section(u'/', -1);
    if (last.isEmpty() || last == u"." || last == u"..")
        throw Error("出力先 " + pathText(path == u"/" ? path : path + u'/') + " はﾌｫﾙﾀﾞです。ﾌｧｲﾙを選んでください");
    const std::optional<QString> resolved = followLinks(path);
    if (!resolved)
        throw Error("出力先 " + pathText(path) + " のﾘﾝｸをたどれません (ﾘﾝｸが循環しています)");

    for (const QString& own : ownFiles) {
        if (own.isEmpty() || followLinks(own) != resolved)
            continue;
        throw Error(refused(path, *resolved, "このﾌﾟﾛｸﾞﾗﾑ自身のﾌｧｲﾙ ") + pathText(own) +
                    " です。別のﾌｧｲﾙを選んでください");
    }

    struct stat st {};
    if (::stat(QFile::encodeName(*resolved).constData(), &st) == 0) {
        if (S_ISDIR(st.st_mode))
            throw Error(refused(path, *resolved, "ﾌｫﾙﾀﾞです。ﾌｧｲﾙを選んでください"));
        if (S_ISFIFO(st.st_mode))
            throw Error(refused(path, *resolved, "名前付きﾊﾟｲﾌﾟです。通常のﾌｧｲﾙを選んでください"));
        if (S_ISSOCK(st.st_mode))
            throw Error(refused(path, *resolved, "ｿｹｯﾄです。通常のﾌｧｲﾙを選んでください"));
        if (S_ISBLK(st.st_mode))
            throw Error(refused(path, *resolved, "ﾌﾞﾛｯｸﾃﾞﾊﾞｲｽです。通常のﾌｧｲﾙを選んでください"));
    }
    return path;
}

} // namespace koushin
