/*
 * Keeps a record for each page address between runs, in two files: readable JSON for the records,
 * and a compressed stream beside it for the pages' texts. PageMemory::load reads the JSON first
 * and then hangs each text on the record with the same address, so a text without a record is
 * dropped. What can't be read gives an empty memory, or records without texts, not an error. save
 * writes in the same order, and skips the texts file when the texts equal the copy remembered from
 * the last reading or writing. The stream operators at the top set the layout inside the
 * compressed stream, so writer and reader must change together.
 */
#include "check/PageMemory.h"

#include "check/Deflate.h"
#include "core/Error.h"
#include "core/FileIdentity.h"
#include "core/FileMessage.h"
#include "core/FileText.h"

#include <QDataStream>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QtEndian>

#include <algorithm>
#include <sys/stat.h>

namespace koushin {

// The texts file's stream of a page's text.
// Places follow one another down the page and share most of their paths: each is kept as the length
// it shares with the one before it and the rest.
QDataStream& operator<<(QDataStream& out, const TextVersion& v)
{
    out << v.text << v.pieces << v.digest << v.seen << quint32(v.places.size());
    QStringView before;
    for (const QString& place : v.places) {
        // Counts the leading characters both places have in common, stopping at 0xFFFF because the
        // count is stored in 16 bits. After "a/b/c", the place "a/b/d" is written as 4 and "d";
        // the first place has nothing before it and is written whole after a 0.
        qsizetype shared = 0;
        while (shared < before.size() && shared < place.size() && shared < 0xFFFF && before[shared] == place[shared])
            ++shared;
        out << quint16(shared) << place.mid(shared);
        before = place;
    }
    return out;
}

QDataStream& operator>>(QDataStream& in, TextVersion& v)
{
    quint32 count = 0;
    in >> v.text >> v.pieces >> v.digest >> v.seen >> count;
    // There must be one place for each piece. Checking this before the reserve also keeps a
    // garbled count from asking for a huge amount of memory.
    if (in.status() != QDataStream::Ok || count != quint32(v.pieces.size())) {
        in.setStatus(QDataStream::ReadCorruptData);
        return in;
    }
    v.places.clear();
    v.places.reserve(count);
    QString before;
    for (quint32 i = 0; i < count && in.status() == QDataStream::Ok; ++i) {
        quint16 shared = 0;
        QString rest;
        in >> shared >> rest;
        // A place can't share more than the one before it holds; left() would quietly give a
        // shorter text, so this is marked as corrupt instead.
        if (shared > before.size()) {
            in.setStatus(QDataStream::ReadCorruptData);
            return in;
        }
        // Undoes the shortening: with "a/b/c" before, 4 and "d" give "a/b/d", which is in turn the
        // base of the next place.
        before = before.left(shared) + rest;
        v.places << before;
    }
    return in;
}

QDataStream& operator<<(QDataStream& out, const KeptText& t)
{
    return out << t.current << t.previous << t.noise << t.recent;
}

QDataStream& operator>>(QDataStream& in, KeptText& t)
{
    in >> t.current >> t.previous >> t.noise >> t.recent;
    SharePlaces(t.previous, t.current);
    return in;
}

namespace {

// Format 1 kept one ETag and one Last-Modified, and a fingerprint in place of the text.
constexpr int kFormat = 2;
constexpr int kFirstFormat = 1;

// The texts file: these bytes, a format number, then the compressed stream.
constexpr QByteArrayView kTextsMagic = "koushin texts\n";
// Counted apart from kFormat, which numbers the JSON file; a file with another number here is
// ignored by readTexts.
constexpr quint32 kTextsFormat = 1;
// A compressed stream that claims more than this is garbled, and not unpacked.
constexpr quint32 kMostUnpackedBytes = 512u * 1024 * 1024;

// Empty values and a false http2 are left out; recordOf reads a missing key back as the same empty
// or false value. The page's text is not part of this, it goes to the texts file.
QJsonObject recordJson(const PageRecord& r)
{
    QJsonObject o;
    auto put = [&o](const char* key, const QString& value) {
        if (!value.isEmpty())
            o.insert(QLatin1StringView(key), value);
    };
    if (!r.etags.isEmpty())
        o.insert(QStringLiteral("etags"), QJsonArray::fromStringList(r.etags));
    if (!r.lastModifieds.isEmpty())
        o.insert(QStringLiteral("lastModifieds"), QJsonArray::fromStringList(r.lastModifieds));
    put("versionLastModified", r.versionLastModified);
    put("time", r.time);
    put("previousTime", r.previousTime);
    put("how", FoundByName(r.how));
    put("mark", r.mark);
    put("reason", r.reason);
    put("checked", r.checked);
    put("lastFull", r.lastFull);
    put("finalAddress", r.finalAddress);
    if (r.http2)
        o.insert(QStringLiteral("http2"), true);
    return o;
}

// Skips whatever is not a non-empty string and cuts the list to kRecentValues. The front is kept,
// which is where PutRecent puts the newest.
QStringList stringsOf(const QJsonValue& value)
{
    QStringList strings;
    for (const auto& item : value.toArray()) {
        if (item.isString() && !item.toString().isEmpty())
            strings << item.toString();
    }
    return strings.mid(0, kRecentValues);
}

PageRecord recordOf(const QJsonObject& o, int format)
{
    PageRecord r;
    // The single values of the first format become lists of one, or stay empty;
    // versionLastModified has no counterpart there and stays empty.
    if (format == kFirstFormat) {
        if (const QString etag = o.value(QStringLiteral("etag")).toString(); !etag.isEmpty())
            r.etags << etag;
        if (const QString lm = o.value(QStringLiteral("lastModified")).toString(); !lm.isEmpty())
            r.lastModifieds << lm;
    } else {
        r.etags = stringsOf(o.value(QStringLiteral("etags")));
        r.lastModifieds = stringsOf(o.value(QStringLiteral("lastModifieds")));
        r.versionLastModified = o.value(QStringLiteral("versionLastModified")).toString();
    }
    r.time = o.value(QStringLiteral("time")).toString();
    r.previousTime = o.value(QStringLiteral("previousTime")).toString();
    r.how = FoundByOf(o.value(QStringLiteral("how")).toString());
    r.mark = o.value(QStringLiteral("mark")).toString();
    r.reason = o.value(QStringLiteral("reason")).toString();
    r.checked = o.value(QStringLiteral("checked")).toString();
    r.lastFull = o.value(QStringLiteral("lastFull")).toString();
    r.finalAddress = o.value(QStringLiteral("finalAddress")).toString();
    r.http2 = o.value(QStringLiteral("http2")).toBool();
    return r;
}

// Packed as it is streamed: the texts unpacked can be many times the file's size.
QByteArray packTexts(const QHash<QString, KeptText>& texts)
{
    DeflatingWriter packer(6);
    {
        QDataStream out(&packer);
        // Pinned so that the layout doesn't shift with the Qt library in use; readTexts must set
        // the same version.
        out.setVersion(QDataStream::Qt_6_4);
        out << texts;
        if (out.status() != QDataStream::Ok)
            throw Error("ﾍﾟｰｼﾞの文章を保存用にまとめられません");
    }
    const QByteArray packed = packer.finish();
    if (packed.isEmpty())
        throw Error("ﾍﾟｰｼﾞの文章を保存用にまとめられません");
    // The magic goes in as raw bytes without a length, so that readTexts can compare the start of
    // the file directly; the stream then appends the format number and the packed bytes with their
    // length.
    QByteArray file(kTextsMagic.data(), kTextsMagic.size());
    QDataStream head(&file, QIODevice::WriteOnly | QIODevice::Append);
    head << kTextsFormat << packed;
    return file;
}

} // namespace

// These names are stored in the JSON file: renaming one would make existing records read as
// Unknown. Unknown gives an empty text, which recordJson leaves out.
QString FoundByName(FoundBy how)
{
    switch (how) {
    case FoundBy::Server:
        return QStringLiteral("server");
    case FoundBy::Tag:
        return QStringLiteral("etag");
    case FoundBy::Text:
        return QStringLiteral("text");
    case FoundBy::Unknown:
        break;
    }
    return {};
}

// Searches through FoundByName, so the names stand in one place only. A new value of FoundBy must
// be added to this list as well, or it is written but read back as Unknown.
FoundBy FoundByOf(const QString& name)
{
    for (const FoundBy how : {FoundBy::Server, FoundBy::Tag, FoundBy::Text}) {
        if (FoundByName(how) == name)
            return how;
    }
    return FoundBy::Unknown;
}

// Newest first, without duplicates: with at most 3, putting "b" into a, b, c gives b, a, c, and
// putting "d" gives d, a, b. An empty value changes nothing.
void PutRecent(QStringList& values, const QString& value, int most)
{
    if (value.isEmpty())
        return;
    values.removeAll(value);
    values.prepend(value);
    while (values.size() > most)
        values.removeLast();
}

// Only the last suffix is replaced: "my.pages.json" gives "my.pages.texts" in the same folder.
QString TextsPathOf(const QString& pagesPath)
{
    const QFileInfo pages(pagesPath);
    return pages.dir().filePath(pages.completeBaseName() + QStringLiteral(".texts"));
}

void RefuseUnsafeOwnFile(const QString& path, const QStringList& ownFiles)
{
    const QByteArray name = QFile::encodeName(path);
    struct stat st {};
    // lstat looks at the link itself; stat would follow it, and the test for a link below could
    // not succeed.
    if (::lstat(name.constData(), &st) != 0)
        return; // not there yet: made new
    if (S_ISLNK(st.st_mode))
        throw FileError(path, "はｼﾝﾎﾞﾘｯｸﾘﾝｸです。ﾘﾝｸ先を守るため書き込みません");
    for (const QString& own : ownFiles) {
        // The list may name the very file being written, which would always match itself.
        if (own.isEmpty() || QFileInfo(own).absoluteFilePath() == QFileInfo(path).absoluteFilePath())
            continue;
        // Compares the files themselves, not their paths, so a second name for one of the
        // program's files (a hard link) is caught too. Here stat follows links, to compare what an
        // own path leads to.
        struct stat other {};
        if (::stat(QFile::encodeName(own).constData(), &other) == 0 && SameFile(st, other))
            throw FileError(path, "はこのﾌﾟﾛｸﾞﾗﾑ自身のﾌｧｲﾙ " + pathText(own) + " と同じﾌｧｲﾙです。書き込みません");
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
    const int format = root.value(QStringLiteral("format")).toInt();
    // A missing, unreadable or garbled file has no format, which toInt turns into 0, so it ends
    // here with an empty memory just as an unknown format does.
    if (format != kFormat && format != kFirstFormat)
        return memory;
    memory.lastCheck = root.value(QStringLiteral("lastCheck")).toString();
    memory.lastCheckUnattended = root.value(QStringLiteral("lastCheckUnattended")).toBool();
    const QJsonObject pages = root.value(QStringLiteral("pages")).toObject();
    for (auto it = pages.begin(); it != pages.end(); ++it) {
        if (it.value().isObject())
            memory.pages_.insert(it.key(), recordOf(it.value().toObject(), format));
    }
    // The first format has no texts to read. textsFileRead_ then stays false, which makes the next
    // save write the texts file.
    if (format == kFormat)
        memory.readTexts(ReadOwnFileOrNothing(TextsPathOf(path)));
    return memory;
}

void PageMemory::readTexts(const QByteArray& bytes)
{
    if (!bytes.startsWith(kTextsMagic))
        return;
    QDataStream head(bytes.mid(kTextsMagic.size()));
    quint32 format = 0;
    QByteArray packed;
    head >> format >> packed;
    // qUncompress takes the size from the stream's first four bytes, big-endian.
    if (head.status() != QDataStream::Ok || format != kTextsFormat || packed.size() < 4 ||
        qFromBigEndian<quint32>(packed.constData()) > kMostUnpackedBytes)
        return;
    // Unpacked as it is read, never whole.
    InflatingReader unpacked(packed);
    QDataStream in(&unpacked);
    in.setVersion(QDataStream::Qt_6_4);
    // Read into a local table first, so a stream that breaks halfway leaves no page with a text
    // from it.
    QHash<QString, KeptText> texts;
    in >> texts;
    // A whole stream ends exactly after the table: one more byte must not be there, and the
    // unpacker must have reached its end.
    char after = 0;
    if (in.status() != QDataStream::Ok || unpacked.read(&after, 1) != 0 || !unpacked.atStreamEnd())
        return;
    for (auto it = texts.cbegin(); it != texts.cend(); ++it) {
        if (const auto record = pages_.find(it.key()); record != pages_.end()) {
            record->text = it.value();
            textsOnDisk_.insert(it.key(), it.value());
        }
    }
    textsFileRead_ = true;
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

// Pages whose current text is null are left out, so they take no room in the file and don't count
// in save's comparison.
QHash<QString, KeptText> PageMemory::texts() const
{
    QHash<QString, KeptText> texts;
    for (auto it = pages_.cbegin(); it != pages_.cend(); ++it) {
        if (!it->text.current.isNull())
            texts.insert(it.key(), it->text);
    }
    return texts;
}

QByteArray PageMemory::textBytes() const
{
    QHash<QString, KeptText> texts = this->texts();
    QByteArray file = packTexts(texts);
    // Too large for the file limit: first the versions before go, then the largest pages' texts,
    // which start afresh.
    if (file.size() > kMaxFileBytes) {
        for (KeptText& text : texts)
            text.previous = {};
        file = packTexts(texts);
    }
    // How much a text adds once packed isn't known beforehand, so one text is removed and
    // everything packed again until the file fits. The largest is chosen by its unpacked length.
    while (file.size() > kMaxFileBytes && !texts.isEmpty()) {
        const auto largest = std::max_element(texts.begin(), texts.end(), [](const KeptText& a, const KeptText& b) {
            return a.current.length() < b.current.length();
        });
        texts.erase(largest);
        file = packTexts(texts);
    }
    return file;
}

void PageMemory::save(const QString& path, const QStringList& ownFiles) const
{
    // Built and measured before anything is written, so records that are too large leave both
    // files as they were.
    const QByteArray content = bytes();
    if (content.size() > kMaxFileBytes)
        throw FileError(path, "が大きくなりすぎたため保存できません");
    SaveOwnFile(path, content, ownFiles);
    // Texts just as the file holds them (every page unchanged) are not packed and written again:
    // packing is most of what a check of unchanged pages costs after its last answer.
    const QString textsPath = TextsPathOf(path);
    QHash<QString, KeptText> now = texts();
    // All three are needed: without textsFileRead_, an empty memory would equal the empty copy and
    // leave an unreadable texts file standing, and without isFile a deleted one would not be
    // written again.
    if (textsFileRead_ && now == textsOnDisk_ && QFileInfo(textsPath).isFile())
        return;
    SaveOwnFile(textsPath, textBytes(), ownFiles);
    textsOnDisk_ = std::move(now);
    textsFileRead_ = true;
}

void SaveOwnFile(const QString& path, const QByteArray& bytes, const QStringList& ownFiles)
{
    // Must come before the replacement, since it throws to keep the existing file untouched.
    RefuseUnsafeOwnFile(path, ownFiles);
    // A new file renamed into place: a pipe or the like standing there is replaced, never opened.
    replaceAtomically(path, bytes);
}

// Null when the address has no record. The pointer leads into pages_, so don't hold it across a
// change such as retain.
const PageRecord* PageMemory::find(const QString& address) const
{
    const auto found = pages_.constFind(address);
    return found == pages_.cend() ? nullptr : &found.value();
}

// Forgets every page not in the set. Its text goes with the record, so the next save leaves it out
// of both files.
void PageMemory::retain(const QSet<QString>& addresses)
{
    pages_.removeIf([&](const auto& entry) { return !addresses.contains(entry.key()); });
}

} // namespace koushin
