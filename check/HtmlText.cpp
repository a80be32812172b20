/*
 * Turns pieces of HTML into plain text and back, and finds where a tag ends and what it is called.
 * The functions share no mutable state; only the decoder relies on another, calling
 * CharacterReference at each ampersand and advancing by the length it reports. The two tag
 * functions take the index of the opening '<' and start reading just after it.
 */
#include "check/HtmlText.h"

#include <QHash>

namespace koushin {

// Expects `at` on the ampersand. Whatever isn't recognised yields a plain "&" with `length` 1, so
// the caller moves on and copies the rest as ordinary text.
QString CharacterReference(const QString& text, qsizetype at, qsizetype& length)
{
    const qsizetype end = text.indexOf(u';', at);
    length = 1;
    // Leaves at most nine characters between '&' and ';', enough for "#1114111", the highest code
    // point in decimal.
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

// Decodes in a single pass, never rescanning its output: "&amp;lt;" becomes "&lt;", not "<".
QString DecodeCharacterReferences(const QString& text)
{
    if (!text.contains(u'&'))
        return text;
    QString decoded;
    decoded.reserve(text.size());
    for (qsizetype i = 0; i < text.size();) {
        if (text[i] != u'&') {
            decoded += text[i++];
            continue;
        }
        qsizetype length = 1;
        decoded += CharacterReference(text, i, length);
        i += length;
    }
    return decoded;
}

QString CollapseWhiteSpace(const QString& text)
{
    QString out;
    out.reserve(text.size());
    bool blank = false;
    for (const QChar c : text) {
        if (c == u' ' || c == u'\t' || c == u'\n' || c == u'\r' || c == u'\f') {
            // A blank is only remembered here and written before the next visible character, so
            // leading and trailing ones vanish: " a \n b " gives "a b".
            blank = !out.isEmpty();
            continue;
        }
        if (blank)
            out += u' ';
        blank = false;
        out += c;
    }
    return out;
}

QString EscapeMarkup(const QString& text)
{
    return text.toHtmlEscaped();
}

// Returns the index just past the closing '>', or the text's size if there is none. A '>' inside a
// quoted attribute value doesn't count; a null `quote` means outside quotes.
qsizetype TagEnd(const QString& text, qsizetype at)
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

// The name comes back in lower case, and empty when no name character follows, as in "<!--".
QString TagName(const QString& text, qsizetype at, bool& closing)
{
    qsizetype i = at + 1;
    closing = i < text.size() && text[i] == u'/';
    if (closing)
        ++i;
    const qsizetype start = i;
    while (i < text.size() && (text[i].isLetterOrNumber() || text[i] == u'-' || text[i] == u':'))
        ++i;
    return text.mid(start, i - start).toLower();
}

} // namespace koushin
