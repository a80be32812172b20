#include "check/PageMemory.h"

#include "pages/Error.h"
#include "pages/FileIdentity.h"
#include "pages/FileText.h"

#include <QFile>
#include <QFileInfo>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QSaveFile>

#include <algorithm>
#include <sys/stat.h>

namespace koushin {

namespace {

constexpr int kFormat = 1;

QJsonObject recordJson(const PageRecord& r)
{
    QJsonObject o;
    auto put = [&o](const char* key, const QString& value) {
        if (!value.isEmpty())
            o.insert(QLatin1StringView(key), value);
    };
    put("etag", r.etag);
    put("lastModified", r.lastModified);
    put("fingerprint", QString::fromLatin1(r.fingerprint));
    put("shape", QString::fromLatin1(r.shapeFingerprint));
    if (!r.noise.isEmpty()) {
        QStringList noise(r.noise.begin(), r.noise.end());
        std::sort(noise.begin(), noise.end());
        o.insert(QStringLiteral("noise"), QJsonArray::fromStringList(noise));
    }
    put("time", r.time);
    put("how", r.how);
    put("mark", r.mark);
    put("reason", r.reason);
    put("checked", r.checked);
    if (r.http2)
        o.insert(QStringLiteral("http2"), true);
    return o;
}

PageRecord recordOf(const QJsonObject& o)
{
    PageRecord r;
    r.etag = o.value(QStringLiteral("etag")).toString();
    r.lastModified = o.value(QStringLiteral("lastModified")).toString();
    r.fingerprint = o.value(QStringLiteral("fingerprint")).toString().toLatin1();
    r.shapeFingerprint = o.value(QStringLiteral("shape")).toString().toLatin1();
    for (const auto& shape : o.value(QStringLiteral("noise")).toArray())
        r.noise.insert(shape.toString());
    r.time = o.value(QStringLiteral("time")).toString();
    r.how = o.value(QStringLiteral("how")).toString();
    r.mark = o.value(QStringLiteral("mark")).toString();
    r.reason = o.value(QStringLiteral("reason")).toString();
    r.checked = o.value(QStringLiteral("checked")).toString();
    r.http2 = o.value(QStringLiteral("http2")).toBool();
    return r;
}

} // namespace

void RefuseUnsafeOwnFile(const QString& path, const QStringList& ownFiles)
{
    const QByteArray name = QFile::encodeName(path);
    struct stat st {};
    if (::lstat(name.constData(), &st) != 0)
        return; // not there yet: made new
    if (S_ISLNK(st.st_mode))
        throw Error("ﾌｧｲﾙ " + pathText(path) + " はｼﾝﾎﾞﾘｯｸﾘﾝｸです。ﾘﾝｸ先を守るため書き込みません");
    for (const QString& own : ownFiles) {
        if (own.isEmpty() || QFileInfo(own).absoluteFilePath() == QFileInfo(path).absoluteFilePath())
            continue;
        struct stat other {};
        if (::stat(QFile::encodeName(own).constData(), &other) == 0 && SameFile(st, other))
            throw Error("ﾌｧｲﾙ " + pathText(path) + " はこのﾌﾟﾛｸﾞﾗﾑ自身のﾌｧｲﾙ " + pathText(own) +
                        " と同じﾌｧｲﾙです。書き込みません");
    }
}

QByteArray ReadOwnFileOrNothing(const QString& path)
{
    // Only a plain file: reading a pipe or a device could wait for ever.
    if (!QFileInfo(path).isFile())
        return {};
    try {
        return readWholeFile(path);
    } catch (const Error&) {
        return {};
    }
}

PageMemory PageMemory::load(const QString& path)
{
    PageMemory memory;
    const QJsonObject root = QJsonDocument::fromJson(ReadOwnFileOrNothing(path)).object();
    if (root.value(QStringLiteral("format")).toInt() != kFormat)
        return memory;
    memory.lastCheck = root.value(QStringLiteral("lastCheck")).toString();
    memory.lastCheckUnattended = root.value(QStringLiteral("lastCheckUnattended")).toBool();
    const QJsonObject pages = root.value(QStringLiteral("pages")).toObject();
    for (auto it = pages.begin(); it != pages.end(); ++it) {
        if (it.value().isObject())
            memory.pages_.insert(it.key(), recordOf(it.value().toObject()));
    }
    return memory;
}

QByteArray PageMemory::bytes() const
{
    QJsonObject pages;
    for (auto it = pages_.cbegin(); it != pages_.cend(); ++it)
        pages.insert(it.key(), recordJson(it.value()));
    QJsonObject root{{QStringLiteral("format"), kFormat}, {QStringLiteral("pages"), pages}};
    if (!lastCheck.isEmpty())
        root.insert(QStringLiteral("lastCheck"), lastCheck);
    if (lastCheckUnattended)
        root.insert(QStringLiteral("lastCheckUnattended"), true);
    return QJsonDocument(root).toJson(QJsonDocument::Indented);
}

void PageMemory::save(const QString& path, const QStringList& ownFiles) const
{
    const QByteArray content = bytes();
    if (content.size() > kMaxFileBytes)
        throw Error("ﾌｧｲﾙ " + pathText(path) + " が大きくなりすぎたため保存できません");
    SaveOwnFile(path, content, ownFiles);
}

void SaveOwnFile(const QString& path, const QByteArray& bytes, const QStringList& ownFiles)
{
    RefuseUnsafeOwnFile(path, ownFiles);
    // A new file renamed into place: a pipe or the like standing there is replaced, never opened.
    QSaveFile file(path);
    if (!file.open(QIODevice::WriteOnly | QIODevice::Unbuffered))
        throw Error("ﾌｧｲﾙ " + pathText(path) + " を作成できません");
    if (file.write(bytes) != bytes.size()) {
        const std::string reason = file.errorString().toStdString();
        file.cancelWriting();
        throw Error("ﾌｧｲﾙ " + pathText(path) + " に書き込めません (" + reason + ")");
    }
    if (!file.commit())
        throw Error("ﾌｧｲﾙ " + pathText(path) + " に書き込めません (" + file.errorString().toStdString() + ")");
}

const PageRecord* PageMemory::find(const QString& address) const
{
    const auto found = pages_.constFind(address);
    return found == pages_.cend() ? nullptr : &found.value();
}

void PageMemory::retain(const QSet<QString>& addresses)
{
    pages_.removeIf([&](const auto& entry) { return !addresses.contains(entry.key()); });
}

} // namespace koushin
