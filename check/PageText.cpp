/*
 * Turns the bytes of an answer into pieces of text, each with a place, or into a digest when they
 * are no text. The media type, or failing that a look at the body, settles which; the bytes are
 * then decoded and their line ends made alike. Markup goes through a single scan that keeps a
 * stack of open elements to name the places, other text is numbered by line. Both ways end in
 * addPieces, which adds to pieces and places together, so the two lists keep the same length and
 * order.
 */
#include "check/PageText.h"

#include "check/HtmlText.h"

#include <QCryptographicHash>
#include <QHash>
#include <QRegularExpression>
#include <QStringDecoder>

#include <functional>
#include <vector>

using namespace Qt::StringLiterals;

namespace koushin {

namespace {

// Where a <meta> charset is looked for: the HTML standard has browsers look in the first 1024 bytes;
// a generous start covers pages whose head is long.
constexpr qsizetype kCharsetScanBytes = 8192;

QByteArray lower(const QByteArray& s)
{
    return s.toLower();
}

// The type alone, in lower case: "Text/HTML; charset=x" gives "text/html". An empty result means
// that no type was given, and ReadPageText then judges by the body.
QByteArray mediaTypeOf(const QByteArray& contentType)
{
    return lower(contentType.split(';').value(0).trimmed());
}

// The charset parameter of a Content-Type value (RFC 9110, section 8.3.2), unquoted.
QByteArray charsetParameter(const QByteArray& contentType)
{
    const QList<QByteArray> parts = contentType.split(';');
    // Part 0 is the media type itself, so the parameters start at 1.
    for (qsizetype i = 1; i < parts.size(); ++i) {
        const QByteArray part = parts[i].trimmed();
        if (!lower(part).startsWith("charset="))
            continue;
        QByteArray value = part.mid(8).trimmed();
        // The size test keeps a lone quotation mark from counting as both the opening and the
        // closing one.
        if (value.size() >= 2 && value.startsWith('"') && value.endsWith('"'))
            value = value.mid(1, value.size() - 2);
        return value;
    }
    return {};
}

// The charset is not known yet, so the start is read as Latin-1, where every byte becomes one
// character and nothing can fail. The pattern stays inside one tag and fits both <meta
// charset="utf-8"> and the older form with "charset=utf-8" inside content.
QByteArray metaCharset(const QByteArray& body)
{
    static const QRegularExpression meta(QStringLiteral(R"(<meta\b[^>]*?charset\s*=\s*["']?\s*([A-Za-z0-9_.:\-]+))"),
                                         QRegularExpression::CaseInsensitiveOption);
    const QString head = QString::fromLatin1(body.left(kCharsetScanBytes));
    const QRegularExpressionMatch match = meta.match(head);
    return match.hasMatch() ? match.captured(1).toLatin1() : QByteArray();
}

QByteArray byteOrderMarkCharset(const QByteArray& body)
{
    if (body.startsWith("\xEF\xBB\xBF"))
        return "UTF-8";
    if (body.startsWith("\xFE\xFF"))
        return "UTF-16BE";
    if (body.startsWith("\xFF\xFE"))
        return "UTF-16LE";
    return {};
}

// A name Qt has no decoder for counts as no name at all, so that CharsetOf goes on to the next
// source.
bool usable(const QByteArray& name)
{
    return !name.isEmpty() && QStringDecoder(name.constData()).isValid();
}

bool isMarkup(const QByteArray& type)
{
    return type == "text/html" || type == "application/xhtml+xml" || type == "text/xml" || type == "application/xml" ||
           type.endsWith("+xml");
}

bool isText(const QByteArray& type)
{
    return type.startsWith("text/") || isMarkup(type) || type == "application/json" ||
           type == "application/javascript" || type == "application/ecmascript" || type.endsWith("+json");
}

// A body without a Content-Type: text unless it holds a NUL byte near its start.
bool looksLikeText(const QByteArray& body)
{
    return !body.left(4096).contains('\0');
}

// The first character that is not white space decides; a text of white space alone is no markup.
bool looksLikeMarkup(const QString& text)
{
    for (const QChar c : text) {
        if (!c.isSpace())
            return c == u'<';
    }
    return false;
}

// Asks nextPlace only for lines that hold something, so blank lines use up no number: "a", a blank
// line and "b" get line[1] and line[2] in plain text, and a blank line put in later moves no
// place.
void addPieces(PageText& page, const QString& run, const std::function<QString()>& nextPlace)
{
    for (const QString& line : run.split(u'\n')) {
        const QString piece = line.simplified();
        if (piece.isEmpty())
            continue;
        page.pieces << piece;
        page.places << nextPlace();
    }
}

// The elements open where the reader is: each piece's place is the path of them, every step with
// its number among its parent's children of that name, and the piece's number among the runs of
// text in its element. Pages seldom close what they open, so the tags HTML lets go unclosed close
// here where a browser would close them.
class OpenElements {
public:
    // The bottom entry stands for the page itself, with no tag and an empty path. Neither open()
    // nor close() removes it, so stack_.back() is valid at any time.
    OpenElements() { stack_.push_back({}); }

    void open(const QString& tag)
    {
        static const QSet<QString> closesItself = {u"p"_s,  u"li"_s, u"dt"_s, u"dd"_s,
                                                   u"tr"_s, u"td"_s, u"th"_s, u"option"_s};
        static const QSet<QString> closesParagraph = {
            u"div"_s, u"ul"_s, u"ol"_s, u"dl"_s,      u"table"_s,   u"h1"_s,  u"h2"_s,         u"h3"_s,   u"h4"_s,
            u"h5"_s,  u"h6"_s, u"p"_s,  u"section"_s, u"article"_s, u"pre"_s, u"blockquote"_s, u"form"_s, u"hr"_s};
        // Refers into the stack, so it must not be read after a pop_back; the tests further down
        // ask stack_.back() afresh.
        const QString& top = stack_.back().tag;
        // Looks at the innermost element alone: in "<li>a<li>b" the second closes the first and
        // both are siblings, while an <li> in a <ul> inside another <li> leaves the outer one
        // open.
        if ((top == tag && closesItself.contains(tag)) || (top == u"p" && closesParagraph.contains(tag)) ||
            ((tag == u"td" || tag == u"th") && (top == u"td" || top == u"th")) ||
            ((tag == u"dt" || tag == u"dd") && (top == u"dt" || top == u"dd")))
            stack_.pop_back();
        // A new row ends the open cell and then the row around it, so that it is numbered beside
        // that row and not within its cell.
        if (tag == u"tr" && (stack_.back().tag == u"td" || stack_.back().tag == u"th")) {
            stack_.pop_back();
            if (stack_.back().tag == u"tr")
                stack_.pop_back();
        }
        static const QSet<QString> empty = {u"br"_s,    u"img"_s,   u"input"_s,  u"meta"_s, u"link"_s,
                                            u"hr"_s,    u"wbr"_s,   u"area"_s,   u"base"_s, u"col"_s,
                                            u"embed"_s, u"param"_s, u"source"_s, u"track"_s};
        // These have no content and no end tag, so pushing them would leave them open. The test
        // comes after the closing above because <hr> still ends a paragraph.
        if (empty.contains(tag))
            return;
        Element& parent = stack_.back();
        // Numbers start at 1 and count per tag name: a second <li> in the first <ul> of <body>
        // gets "html[1]/body[1]/ul[1]/li[2]/". The reference to the parent is not to be used after
        // push_back, which may move the stack.
        const int number = ++parent.children[tag];
        stack_.push_back({tag, parent.path + tag + u'[' + QString::number(number) + u"]/"_s, {}, 0});
    }

    // Closes the nearest open element of that name with everything still open inside it. An end
    // tag that matches nothing changes nothing.
    void close(const QString& tag)
    {
        for (std::size_t i = stack_.size() - 1; i > 0; --i) {
            if (stack_[i].tag == tag) {
                stack_.resize(i);
                return;
            }
        }
    }

    // Each call uses up a number: in the first <p>, "a<br>b" gives p[1]/text()[1] and
    // p[1]/text()[2].
    QString nextTextPlace()
    {
        Element& here = stack_.back();
        return here.path + u"text()["_s + QString::number(++here.runs) + u']';
    }

private:
    struct Element {
        QString tag;
        QString path;
        QHash<QString, int> children;
        int runs = 0;
    };
    std::vector<Element> stack_;
};

// Where the element that starts at `at` ends, for elements whose content is no text to a reader.
qsizetype skipRawElement(const QString& text, qsizetype at)
{
    for (const QLatin1StringView name : {QLatin1StringView("script"), QLatin1StringView("style")}) {
        if (text.mid(at + 1, name.size()).compare(name, Qt::CaseInsensitive) != 0)
            continue;
        const qsizetype past = at + 1 + name.size();
        const QChar after = past < text.size() ? text[past] : QChar();
        // The name goes on, as in "<styles>", so this is another element.
        if (after.isLetterOrNumber() || after == u'-')
            continue;
        const qsizetype close = text.indexOf(QStringLiteral("</") + name, at, Qt::CaseInsensitive);
        // The '<' of the end tag; without one, the rest of the page belongs to the element.
        return close < 0 ? text.size() : close;
    }
    return -1;
}

// Gathers text in `run` until a tag or comment comes. The run is handed over before that tag opens
// or closes anything, so its pieces get the place of the element they stood in.
void readMarkup(PageText& page, const QString& text)
{
    OpenElements open;
    const auto nextPlace = [&open] { return open.nextTextPlace(); };
    QString run;
    qsizetype i = 0;
    while (i < text.size()) {
        const QChar c = text[i];
        if (c == u'<') {
            const QChar next = i + 1 < text.size() ? text[i + 1] : QChar();
            if (text.mid(i, 4) == u"<!--") {
                addPieces(page, std::exchange(run, {}), nextPlace);
                const qsizetype end = text.indexOf(QStringLiteral("-->"), i + 4);
                i = end < 0 ? text.size() : end + 3;
                continue;
            }
            // Any other '<' is text, as in "a < b", and falls through to be added to the run.
            if (next.isLetter() || next == u'/' || next == u'!' || next == u'?') {
                addPieces(page, std::exchange(run, {}), nextPlace);
                const qsizetype raw = skipRawElement(text, i);
                const qsizetype end = raw >= 0 ? raw : TagEnd(text, i);
                if (next.isLetter() || next == u'/') {
                    bool closing = false;
                    const QString name = TagName(text, i, closing);
                    // `end` lies just past the '>', so a self-closing slash stands two before it.
                    const bool selfClosed = !closing && end >= 2 && text[end - 2] == u'/';
                    if (closing)
                        open.close(name);
                    else if (raw < 0 && !selfClosed)
                        open.open(name);
                }
                i = end;
                // Steps over the end tag too, since its element was never opened.
                if (raw >= 0 && i < text.size())
                    i = TagEnd(text, i);
                continue;
            }
        }
        // What a reference yields goes straight into the run and is not scanned again, so a '<'
        // from it starts no tag.
        if (c == u'&') {
            qsizetype length = 1;
            run += CharacterReference(text, i, length);
            i += length;
            continue;
        }
        run += c;
        ++i;
    }
    // Text after the last tag has nothing behind it to hand it over.
    addPieces(page, run, nextPlace);
}

QByteArray sha256Hex(const QByteArray& bytes)
{
    return QCryptographicHash::hash(bytes, QCryptographicHash::Sha256).toHex();
}

} // namespace

QByteArray CharsetOf(const QByteArray& body, const QByteArray& contentType)
{
    // The first name that is usable wins, so an unknown charset in the header does not hide a good
    // one in the <meta>.
    for (const QByteArray& name : {charsetParameter(contentType), metaCharset(body), byteOrderMarkCharset(body)}) {
        if (usable(name))
            return name;
    }
    QStringDecoder utf8(QStringDecoder::Utf8);
    const QString decoded = utf8.decode(body); // decode() alone is lazy: nothing is read until it becomes a text
    return utf8.hasError() ? QByteArray("windows-31j") : QByteArray("UTF-8");
}

PageText ReadPageText(const QByteArray& body, const QByteArray& contentType)
{
    const QByteArray type = mediaTypeOf(contentType);
    PageText page;
    if (type.isEmpty() ? !looksLikeText(body) : !isText(type)) {
        page.bytesDigest = sha256Hex(body);
        return page;
    }
    page.text = true;
    QStringDecoder decoder(CharsetOf(body, contentType).constData(), QStringDecoder::Flag::Stateless);
    QString text = decoder.decode(body);
    // Left in, the mark would join the first piece and, being no white space, keep looksLikeMarkup
    // from seeing the '<' after it.
    if (text.startsWith(QChar(0xFEFF)))
        text.remove(0, 1);
    // addPieces splits at '\n' alone; a lone '\r' would pass for white space and merge two lines
    // into one piece.
    text.replace(QStringLiteral("\r\n"), QStringLiteral("\n")).replace(u'\r', u'\n');
    const bool markup = type.isEmpty() ? looksLikeMarkup(text) : isMarkup(type);
    if (markup) {
        readMarkup(page, text);
    } else {
        int line = 0;
        addPieces(page, text, [&line] { return u"line["_s + QString::number(++line) + u']'; });
    }
    return page;
}

} // namespace koushin
