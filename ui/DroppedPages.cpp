#include "ui/DroppedPages.h"

#include <QMimeData>
#include <QStringDecoder>
#include <QTextBlock>
#include <QTextDocument>
#include <QUrl>

namespace koushin {

namespace {

const QString kMozUrl = QStringLiteral("text/x-moz-url");
const QString kNetscapeUrl = QStringLiteral("_NETSCAPE_URL");
const QString kUriList = QStringLiteral("text/uri-list");

// A title that says nothing the address does not: the page's own is fetched instead.
CandidatePage pageOf(const QString& address, const QString& title)
{
    const QString simplified = title.simplified();
    CandidatePage page;
    page.title = simplified == address ? QString() : simplified;
    page.address = address;
    return page;
}

// Lines of addresses each followed by its title (the title may be missing after the last).
QList<CandidatePage> pairsOf(const QString& text)
{
    QList<CandidatePage> pages;
    const QStringList lines = text.split(u'\n');
    for (qsizetype i = 0; i < lines.size(); i += 2) {
        const QString address = lines[i].trimmed();
        if (!address.isEmpty())
            pages << pageOf(address, i + 1 < lines.size() ? lines[i + 1] : QString());
    }
    return pages;
}

// Firefox gives UTF-16 in the machine's order without a mark; other programs UTF-8. A text of
// addresses has ASCII in most of its characters, so zeros in a good share of the bytes tell UTF-16
// (and on which side), where UTF-8 has at most the NUL a C string ends in.
QString mozUrlText(const QByteArray& bytes)
{
    if (bytes.startsWith("\xFF\xFE") || bytes.startsWith("\xFE\xFF"))
        return QStringDecoder(QStringDecoder::Utf16).decode(bytes);
    qsizetype evenZeros = 0;
    qsizetype oddZeros = 0;
    for (qsizetype i = 0; i < bytes.size(); ++i) {
        if (bytes[i] == '\0')
            ++(i % 2 == 0 ? evenZeros : oddZeros);
    }
    if (bytes.size() % 2 == 0 && (oddZeros + evenZeros) * 4 >= bytes.size()) {
        QStringDecoder decoder(oddZeros >= evenZeros ? QStringDecoder::Utf16LE : QStringDecoder::Utf16BE);
        return decoder.decode(bytes);
    }
    return QString::fromUtf8(bytes);
}

// The text without the NUL a C string may end in.
QString withoutNul(QString text)
{
    while (text.endsWith(QChar(0)))
        text.chop(1);
    return text;
}

bool looksLikeAddress(const QString& text)
{
    const QUrl url(text, QUrl::StrictMode);
    return (url.isValid() && !url.scheme().isEmpty() && text.contains(QStringLiteral("://"))) ||
           text.startsWith(QStringLiteral("www."), Qt::CaseInsensitive);
}

} // namespace

QList<CandidatePage> PagesOfMozUrl(const QByteArray& bytes)
{
    return pairsOf(withoutNul(mozUrlText(bytes)).remove(u'\r'));
}

QList<CandidatePage> PagesOfNetscapeUrl(const QByteArray& bytes)
{
    return pairsOf(withoutNul(QString::fromUtf8(bytes)).remove(u'\r'));
}

QList<CandidatePage> PagesOfHtml(const QString& html)
{
    // Qt's own reading of the fragment: its entities decoded, its markup inside a link dropped.
    QTextDocument document;
    document.setHtml(html);
    QList<CandidatePage> pages;
    QString href;
    QString text;
    auto flush = [&] {
        if (!href.isEmpty() && !QUrl(href).isRelative())
            pages << pageOf(href, text.remove(QChar::ObjectReplacementCharacter));
        href.clear();
        text.clear();
    };
    for (QTextBlock block = document.begin(); block.isValid(); block = block.next()) {
        for (auto it = block.begin(); !it.atEnd(); ++it) {
            const QTextFragment fragment = it.fragment();
            const QTextCharFormat format = fragment.charFormat();
            const QString at = format.isAnchor() ? format.anchorHref() : QString();
            if (at != href)
                flush();
            href = at;
            if (!href.isEmpty())
                text += fragment.text();
        }
        if (!text.isEmpty())
            text += u' '; // a link over two lines
    }
    flush();
    return pages;
}

QList<CandidatePage> PagesOfText(const QString& text)
{
    QList<CandidatePage> pages;
    for (const QString& line : text.split(u'\n')) {
        // Title and address either way round, split at the first tab, else at the first comma.
        const QChar separator = line.contains(u'\t') ? u'\t' : u',';
        const qsizetype at = line.indexOf(separator);
        const QString first = (at < 0 ? line : line.left(at)).trimmed();
        const QString second = at < 0 ? QString() : line.mid(at + 1).trimmed();
        if (looksLikeAddress(first))
            pages << pageOf(first, second);
        else if (looksLikeAddress(second))
            pages << pageOf(second, first);
    }
    return pages;
}

QList<CandidatePage> PagesOfMime(const QMimeData& data)
{
    // Each form asked for whether or not it is listed: Qt on X11 lists text/x-moz-url as
    // text/uri-list (and hands it over only on Wayland; on X the browsers' _NETSCAPE_URL carries the
    // titles). A program may also make one form from another and lose on the way (Qt makes
    // text/x-moz-url of the first address alone): the form with the most pages gives them, the
    // richest first among equals, and the others their titles.
    QList<CandidatePage> uriList;
    for (const QByteArray& line : data.data(kUriList).split('\n')) {
        const QString address = QString::fromUtf8(line).trimmed();
        if (!address.isEmpty() && !address.startsWith(u'#'))
            uriList << pageOf(address, {});
    }
    const QList<QList<CandidatePage>> forms = {
        PagesOfMozUrl(data.data(kMozUrl)), PagesOfNetscapeUrl(data.data(kNetscapeUrl)),
        data.hasHtml() ? PagesOfHtml(data.html()) : QList<CandidatePage>{}, uriList};
    const QList<CandidatePage>* most = &forms.first();
    for (const QList<CandidatePage>& form : forms) {
        if (form.size() > most->size())
            most = &form;
    }
    if (most->isEmpty())
        return data.hasText() ? PagesOfText(data.text()) : QList<CandidatePage>{};
    QList<CandidatePage> pages = *most;
    for (CandidatePage& page : pages) {
        for (const QList<CandidatePage>& form : forms) {
            for (const CandidatePage& other : form) {
                if (page.title.isEmpty() && other.address == page.address)
                    page.title = other.title;
            }
        }
    }
    return pages;
}

bool MayCarryPages(const QMimeData& data)
{
    return data.hasUrls() || data.hasText() || data.hasHtml() || data.hasFormat(kMozUrl) ||
           data.hasFormat(kNetscapeUrl);
}

} // namespace koushin
