#include "exchange/ImportPlan.h"

#include "check/Address.h"
#include "check/HtmlText.h"
#include "check/WebAddress.h"
#include "core/Error.h"
#include "exchange/AddressText.h"
#include "pages/PageTable.h"

#include <QHash>
#include <QStringDecoder>
#include <QUrl>

#include <algorithm>

namespace koushin {

int ImportPlan::count(ImportVerdict verdict) const
{
    return int(
        std::count_if(pages.cbegin(), pages.cend(), [verdict](const PlannedPage& p) { return p.verdict == verdict; }));
}

QString AddressKey(const QString& address)
{
    QUrl url = QUrl::fromUserInput(address.trimmed());
    if (!url.isValid())
        return address.trimmed();
    url.setFragment({});
    if (url.path().isEmpty())
        url.setPath(QStringLiteral("/"));
    return url.adjusted(QUrl::NormalizePathSegments).toString(QUrl::FullyEncoded);
}

namespace {

// What `c` is once written to the list file in `encoding` and read back: itself, the character the
// code page writes for it (FULLWIDTH TILDE for WAVE DASH in CP932), or nothing when it has none.
QString throughTheFile(const QString& c, FileEncoding encoding)
{
    QByteArray bytes;
    if (!encodeLine(c, encoding, bytes))
        return {};
    QStringDecoder decoder = decoderOf(encoding);
    return decoder.decode(bytes);
}

// The characters of `text` one by one (a surrogate pair as one), each passed through `mend`.
template <typename Mend>
QString eachCharacter(const QString& text, Mend mend)
{
    QString out;
    for (qsizetype i = 0; i < text.size(); ++i) {
        const qsizetype length = text[i].isHighSurrogate() && i + 1 < text.size() ? 2 : 1;
        out += mend(text.mid(i, length));
        i += length - 1;
    }
    return out;
}

// A control character, or what no text may hold (a noncharacter, half a surrogate pair): the list
// file would keep it, but no bookmarks or OPML file can carry it out again.
bool isControl(const QString& c)
{
    if (c.size() == 2)
        return QChar::isNonCharacter(QChar::surrogateToUcs4(c[0], c[1]));
    const char16_t u = c[0].unicode();
    return u < 0x20 || u == 0x7F || c[0].isSurrogate() || c[0].isNonCharacter();
}

bool fetchable(const QString& address)
{
    try {
        prepareRequestAddress(address);
        return true;
    } catch (const Error&) {
        return false;
    }
}

// A whole address, not a relative link ("0001" would be read as a host) nor another scheme.
bool isWebPage(const QString& address)
{
    return LooksLikeAddress(address) && IsWebAddress(address) && fetchable(address);
}

void say(QStringList* said, const QString& text)
{
    if (said && !said->contains(text))
        *said << text;
}

} // namespace

QString MendTitle(const QString& title, FileEncoding encoding, QStringList* said)
{
    return eachCharacter(title, [&](const QString& c) -> QString {
        if (c == u",") {
            say(said, QStringLiteral("ﾀｲﾄﾙの「,」を「，」に"));
            return QStringLiteral("，");
        }
        if (isControl(c)) {
            say(said, QStringLiteral("ﾀｲﾄﾙの改行やﾀﾌﾞを空白に"));
            return QStringLiteral(" ");
        }
        QString written = throughTheFile(c, encoding);
        if (written.isEmpty()) {
            say(said, QStringLiteral("ﾘｽﾄﾌｧｲﾙの文字ｺｰﾄﾞにない文字を「?」に"));
            return QStringLiteral("?");
        }
        return written; // as the file will hold it, so that the list shows what it reads back
    });
}

QString MendAddress(const QString& address, FileEncoding encoding, QStringList* said)
{
    return eachCharacter(address.trimmed(), [&](const QString& c) -> QString {
        // Another character in place of this one would be another address: percent-encoded instead.
        if (c == u"," || isControl(c) || throughTheFile(c, encoding) != c) {
            say(said, QStringLiteral("URLの「%1」を %2 に")
                          .arg(isControl(c) ? QStringLiteral("制御文字") : c,
                               QString::fromLatin1(c.toUtf8().toPercentEncoding())));
            return QString::fromLatin1(c.toUtf8().toPercentEncoding());
        }
        return c;
    });
}

QString TitleToAdd(const CandidatePage& page, bool withFolders)
{
    QString title = page.title.isEmpty() ? page.address : page.title;
    if (!withFolders || page.folders.isEmpty())
        return title;
    return page.folders.join(QStringLiteral(" / ")) + QStringLiteral(" / ") + title;
}

ImportPlan PlanImport(const PageTable& table, const QList<CandidatePage>& candidates)
{
    const FileEncoding encoding = table.encoding();
    QHash<QString, int> onList;
    const int entries = table.entryCount();
    for (int r = entries; r >= 1; --r) {
        onList.insert(AddressKey(table.Cell(PageTable::Url, r)), r);
    }
    int room = PageTable::kEntryRows - entries;
    QHash<QString, bool> offered;
    ImportPlan plan;
    for (const CandidatePage& candidate : candidates) {
        PlannedPage planned;
        CandidatePage& page = planned.page;
        page.title = MendTitle(CollapseWhiteSpace(candidate.title), encoding, &planned.mended);
        page.address = MendAddress(candidate.address, encoding, &planned.mended);
        page.updateAddress = page.address;
        if (!candidate.updateAddress.trimmed().isEmpty()) {
            const QString update = MendAddress(candidate.updateAddress, encoding, &planned.mended);
            // A feed that cannot be fetched would fail every check: the page itself is watched.
            if (isWebPage(update))
                page.updateAddress = update;
            else
                say(&planned.mended, QStringLiteral("Webﾍﾟｰｼﾞでない更新ﾍﾟｰｼﾞURLの代わりにURLを"));
        }
        for (const QString& folder : candidate.folders)
            page.folders << MendTitle(folder, encoding, &planned.mended);
        const QString key = AddressKey(page.address);
        if (!isWebPage(page.address)) {
            planned.verdict = ImportVerdict::NotWeb;
        } else if (const auto row = onList.constFind(key); row != onList.cend()) {
            planned.verdict = ImportVerdict::OnList;
            planned.listRow = *row;
        } else if (offered.contains(key)) {
            planned.verdict = ImportVerdict::Repeated;
        } else if (room == 0) {
            planned.verdict = ImportVerdict::NoRoom;
        } else {
            --room;
        }
        offered.insert(key, true);
        plan.pages << planned;
    }
    return plan;
}

int AddPages(PageTable& table, const QList<CandidatePage>& pages)
{
    const int first = table.entryCount() + 1;
    if (first - 1 + pages.size() > PageTable::kEntryRows)
        throw Error("登録できるﾎｰﾑﾍﾟｰｼﾞは " + std::to_string(PageTable::kEntryRows) + " 件までです。あと " +
                    std::to_string(PageTable::kEntryRows - first + 1) + " 件しか追加できません");
    auto updateOf = [](const CandidatePage& page) {
        return page.updateAddress.isEmpty() ? page.address : page.updateAddress;
    };
    for (const CandidatePage& page : pages) {
        if (const auto refusal = table.refusalOf(page.title, page.address, updateOf(page)))
            throw Error(refusal->message);
        if (page.title.isEmpty() || page.address.isEmpty())
            throw Error("ﾀｲﾄﾙかURLのないﾍﾟｰｼﾞは追加できません");
    }
    for (const CandidatePage& page : pages)
        table.AddEntry(page.title, page.address, updateOf(page));
    return first;
}

} // namespace koushin
