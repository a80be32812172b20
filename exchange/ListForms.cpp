/*
 * Turns files of pages into CandidatePage lists and the table's entries back into such files.
 * Reading goes from path to bytes to a form chosen by content, and then to that form's reader; a
 * file that yields no page is refused whatever its form. Export goes the other way and takes the
 * form from the name's suffix, since nothing has been written yet to judge by. Failures leave as
 * FileError carrying the path.
 */
#include "exchange/ListForms.h"

#include "check/PageText.h"
#include "check/ReportPath.h"
#include "core/Error.h"
#include "core/FileMessage.h"
#include "core/FileText.h"
#include "exchange/AddressText.h"
#include "exchange/BookmarksHtml.h"
#include "exchange/Opml.h"
#include "pages/PageTable.h"

#include <QFileInfo>
#include <QStringDecoder>

namespace koushin {

namespace {

const std::string kForms = "読み込めるのはﾌﾞﾗｳｻﾞのﾌﾞｯｸﾏｰｸ (HTML)、OPML、ｱﾄﾞﾚｽを 1 行に 1 つ並べたﾃｷｽﾄです";

bool startsWithUtf16Mark(const QByteArray& bytes)
{
    // UTF-16 text has a NUL in every ASCII character, so without this exemption the NUL test would
    // refuse it.
    return bytes.startsWith("\xFF\xFE") || bytes.startsWith("\xFE\xFF");
}

} // namespace

PagesFile ReadPagesFile(const QString& path)
{
    return ReadPagesBytes(readWholeFile(path), path);
}

PagesFile ReadPagesBytes(const QByteArray& bytes, const QString& path)
{
    if (bytes.isEmpty())
        throw FileError(path, "は空です");
    // A picture, an archive, a program: NUL bytes near the start, where no text of these forms has one.
    if (!startsWithUtf16Mark(bytes) && bytes.left(4096).contains('\0'))
        throw FileError(path, "はﾃｷｽﾄではありません。" + kForms);
    PagesFile file;
    // OPML is tried first, on the raw bytes: its markup would otherwise reach the branch below
    // that refuses unknown markup.
    if (IsOpml(bytes)) {
        file.form = ListForm::Opml;
        file.pages = ReadOpml(bytes, path);
    } else {
        // Decoded as a page is: the bookmarks file names its charset in a <meta>.
        QStringDecoder decoder(CharsetOf(bytes, {}).constData(), QStringDecoder::Flag::Stateless);
        const QString markup = decoder.decode(bytes);
        if (IsBookmarksHtml(markup)) {
            file.form = ListForm::Bookmarks;
            file.pages = ReadBookmarksHtml(markup);
        } else if (markup.trimmed().startsWith(u'<')) {
            throw FileError(path, "はﾌﾞｯｸﾏｰｸのﾌｧｲﾙでも OPML でもありません。" + kForms);
        } else {
            file.form = ListForm::Text;
            // Decoded afresh from the bytes, since `markup` used the charset rules of a web page,
            // not those of the list file.
            file.pages = ReadAddressText(decodeFileText(bytes, path).text, &file.skippedLines);
        }
    }
    if (file.pages.isEmpty())
        throw FileError(path, "にはﾍﾟｰｼﾞのｱﾄﾞﾚｽがありません。" + kForms);
    return file;
}

std::optional<ListForm> FormOfName(const QString& path)
{
    // Only the part after the last dot counts: "list.txt.HTML" gives "html" and so Bookmarks.
    const QString suffix = QFileInfo(path).suffix().toLower();
    if (suffix == u"html" || suffix == u"htm")
        return ListForm::Bookmarks;
    if (suffix == u"opml")
        return ListForm::Opml;
    if (suffix == u"txt")
        return ListForm::Text;
    return std::nullopt;
}

QString SuffixOf(ListForm form)
{
    switch (form) {
    case ListForm::Bookmarks:
        return QStringLiteral("html");
    case ListForm::Opml:
        return QStringLiteral("opml");
    case ListForm::Text:
        break;
    }
    return QStringLiteral("txt");
}

QByteArray PagesFileBytes(ListForm form, const QList<CandidatePage>& pages)
{
    switch (form) {
    case ListForm::Bookmarks:
        return WriteBookmarksHtml(pages);
    case ListForm::Opml:
        return WriteOpml(pages);
    case ListForm::Text:
        break;
    }
    return WriteAddressText(pages);
}

QList<CandidatePage> PagesOfTable(const PageTable& table)
{
    QList<CandidatePage> pages;
    // The first empty title ends the list, so rows below it are not exported; the row bound is
    // tested first and keeps Cell within the entry rows.
    for (int r = 1; r <= PageTable::kEntryRows && !table.Cell(PageTable::Title, r).isEmpty(); ++r) {
        pages << CandidatePage{
            table.Cell(PageTable::Title, r), table.Cell(PageTable::Url, r), table.Cell(PageTable::UpdateUrl, r), {}};
    }
    return pages;
}

QString ExportList(const PageTable& table, const QString& typed, const QString& filesDir, const QStringList& ownFiles)
{
    QString path = resolveReportPath(typed, filesDir, ownFiles);
    // Judged on the resolved path, and before replaceFile, so that an unknown suffix leaves an
    // existing file as it was.
    const std::optional<ListForm> form = FormOfName(path);
    if (!form)
        throw FileError(path,
                        "の形式がわかりません。名前の終わりを .html (ﾌﾞｯｸﾏｰｸ)、.opml、.txt のどれかにしてください");
    replaceFile(path, PagesFileBytes(*form, PagesOfTable(table)));
    return path;
}

} // namespace koushin
