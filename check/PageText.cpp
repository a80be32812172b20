#include "check/PageText.h"

#include <QCryptographicHash>
#include <QHash>
#include <QRegularExpression>
#include <QStringDecoder>

namespace koushin {

namespace {

// Where a <meta> charset is looked for: the HTML standard has browsers look in the first 1024 bytes;
// a generous start covers pages whose head is long.
constexpr qsizetype kCharsetScanBytes = 8192;

QByteArray lower(const QByteArray& s)
{
    return s.toLower();
}

QByteArray mediaTypeOf(const QByteArray& contentType)
{
    return lower(contentType.split(';').value(0).trimmed());
}

// The charset parameter of a Content-Type value (RFC 9110, section 8.3.2), unquoted.
QByteArray charsetParameter(const QByteArray& contentType)
{
    const QList<QByteArray> parts = contentType.split(';');
    for (qsizetype i = 1; i < parts.size(); ++i) {
        const QByteArray part = parts[i].trimmed();
        if (!lower(part).startsWith("charset="))
            continue;
        QByteArray value = part.mid(8).trimmed();
        if (value.size() >= 2 && value.startsWith('"') && value.endsWith('"'))
            value = value.mid(1, value.size() - 2);
        return value;
    }
    return {};
}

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

bool looksLikeMarkup(const QString& text)
{
    for (const QChar c : text) {
        if (!c.isSpace())
            return c == u'<';
    }
    return false;
}

// A character reference (&amp; &#12354; &#x3042;) at `at`, which holds '&': its text and length.
// Unknown names stay as they are.
QString reference(const QString& text, qsizetype at, qsizetype& length)
{
    const qsizetype end = text.indexOf(u';', at);
    length = 1;
    if (end < 0 || end - at > 10)
        return QStringLiteral("&");
    const QString name = text.mid(at + 1, end - at - 1);
    static const QHash<QString, QString> named = {
        {QStringLiteral("amp"), QStringLiteral("&")},  {QStringLiteral("lt"), QStringLiteral("<")},
        {QStringLiteral("gt"), QStringLiteral(">")},   {QStringLiteral("quot"), QStringLiteral("\"")},
        {QStringLiteral("apos"), QStringLiteral("'")}, {QStringLiteral("nbsp"), QStringLiteral(" ")},
        {QStringLiteral("copy"), QStringLiteral("©")}, {QStringLiteral("yen"), QStringLiteral("¥")},
    };
    if (name.startsWith(u'#')) {
        bool ok = false;
        const uint code = name.size() > 1 && (name[1] == u'x' || name[1] == u'X') ? name.mid(2).toUInt(&ok, 16)
                                                                                  : name.mid(1).toUInt(&ok, 10);
        if (!ok || code == 0 || code > 0x10FFFF)
            return QStringLiteral("&");
        length = end - at + 1;
        const char32_t c = code;
        return QString::fromUcs4(&c, 1);
    }
    const auto found = named.find(name);
    if (found == named.end())
        return QStringLiteral("&");
    length = end - at + 1;
    return *found;
}

void addPieces(QStringList& pieces, const QString& run)
{
    for (const QString& line : run.split(u'\n')) {
        const QString piece = line.simplified();
        if (!piece.isEmpty())
            pieces << piece;
    }
}

// Where the element that starts at `at` ends, for elements whose content is no text to a reader.
qsizetype skipRawElement(const QString& text, qsizetype at)
{
    for (const QLatin1StringView name : {QLatin1StringView("script"), QLatin1StringView("style")}) {
        if (text.mid(at + 1, name.size()).compare(name, Qt::CaseInsensitive) != 0)
            continue;
        const qsizetype past = at + 1 + name.size();
        const QChar after = past < text.size() ? text[past] : QChar();
        if (after.isLetterOrNumber() || after == u'-')
            continue;
        const qsizetype close = text.indexOf(QStringLiteral("</") + name, at, Qt::CaseInsensitive);
        return close < 0 ? text.size() : close;
    }
    return -1;
}

// The end of the tag that starts at `at`, past its closing '>'; quoted attribute values may hold '>'.
qsizetype tagEnd(const QString& text, qsizetype at)
{
    QChar quote;
    for (qsizetype i = at + 1; i < text.size(); ++i) {
        const QChar c = text[i];
        if (!quote.isNull()) {
            if (c == quote)
                quote = QChar();
        } else if (c == u'"' || c == u'\'') {
            quote = c;
        } else if (c == u'>') {
            return i + 1;
        }
    }
    return text.size();
}

QStringList markupPieces(const QString& text)
{
    QStringList pieces;
    QString run;
    qsizetype i = 0;
    while (i < text.size()) {
        const QChar c = text[i];
        if (c == u'<') {
            const QChar next = i + 1 < text.size() ? text[i + 1] : QChar();
            if (text.mid(i, 4) == u"<!--") {
                addPieces(pieces, std::exchange(run, {}));
                const qsizetype end = text.indexOf(QStringLiteral("-->"), i + 4);
                i = end < 0 ? text.size() : end + 3;
                continue;
            }
            if (next.isLetter() || next == u'/' || next == u'!' || next == u'?') {
                addPieces(pieces, std::exchange(run, {}));
                const qsizetype raw = skipRawElement(text, i);
                i = raw >= 0 ? raw : tagEnd(text, i);
                if (raw >= 0 && i < text.size())
                    i = tagEnd(text, i);
                continue;
            }
        }
        if (c == u'&') {
            qsizetype length = 1;
            run += reference(text, i, length);
            i += length;
            continue;
        }
        run += c;
        ++i;
    }
    addPieces(pieces, run);
    return pieces;
}

QByteArray sha256Hex(const QByteArray& bytes)
{
    return QCryptographicHash::hash(bytes, QCryptographicHash::Sha256).toHex();
}

bool isAsciiWordChar(QChar c)
{
    return c.unicode() < 0x80 && (c.isLetterOrNumber() || c == u'_');
}

} // namespace

QByteArray CharsetOf(const QByteArray& body, const QByteArray& contentType)
{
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
    if (text.startsWith(QChar(0xFEFF)))
        text.remove(0, 1);
    text.replace(QStringLiteral("\r\n"), QStringLiteral("\n")).replace(u'\r', u'\n');
    const bool markup = type.isEmpty() ? looksLikeMarkup(text) : isMarkup(type);
    if (markup) {
        page.pieces = markupPieces(text);
    } else {
        addPieces(page.pieces, text);
    }
    return page;
}

QString ShapeOf(const QString& piece)
{
    QString shape;
    shape.reserve(piece.size());
    qsizetype i = 0;
    while (i < piece.size()) {
        const QChar c = piece[i];
        if (isAsciiWordChar(c)) {
            const qsizetype start = i;
            bool digit = false;
            while (i < piece.size() && isAsciiWordChar(piece[i])) {
                digit = digit || piece[i].isDigit();
                ++i;
            }
            shape += digit ? QStringView(u"#") : QStringView(piece).mid(start, i - start);
            continue;
        }
        if (c.isDigit()) {
            while (i < piece.size() && piece[i].isDigit() && !isAsciiWordChar(piece[i]))
                ++i;
            shape += u'#';
            continue;
        }
        shape += c;
        ++i;
    }
    return shape;
}

QByteArray Fingerprint(const PageText& page, const QSet<QString>& noise)
{
    if (!page.text)
        return page.bytesDigest;
    QCryptographicHash hash(QCryptographicHash::Sha256);
    for (const QString& piece : page.pieces) {
        const QString shape = noise.isEmpty() ? QString() : ShapeOf(piece);
        hash.addData((!shape.isNull() && noise.contains(shape) ? shape : piece).toUtf8());
        hash.addData(QByteArrayView("\n", 1));
    }
    return hash.result().toHex();
}

QByteArray ShapeFingerprint(const PageText& page)
{
    if (!page.text)
        return page.bytesDigest;
    QCryptographicHash hash(QCryptographicHash::Sha256);
    for (const QString& piece : page.pieces) {
        hash.addData(ShapeOf(piece).toUtf8());
        hash.addData(QByteArrayView("\n", 1));
    }
    return hash.result().toHex();
}

QSet<QString> NoiseBetween(const PageText& first, const PageText& second, int most)
{
    QSet<QString> noise;
    if (!first.text || !second.text)
        return noise;
    QHash<QString, int> count;
    for (const QString& piece : first.pieces)
        ++count[piece];
    for (const QString& piece : second.pieces)
        --count[piece];
    for (auto it = count.cbegin(); it != count.cend() && noise.size() < most; ++it) {
        if (it.value() != 0)
            noise.insert(ShapeOf(it.key()));
    }
    return noise;
}

} // namespace koushin
