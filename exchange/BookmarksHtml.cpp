#include "exchange/BookmarksHtml.h"

#include "check/HtmlText.h"

#include <QHash>
#include <QRegularExpression>

#include <algorithm>

namespace koushin {

namespace {

// A tag's attributes by lower-case name, their references read.
QHash<QString, QString> attributesOf(const QString& tag)
{
    static const QRegularExpression attribute(
        QStringLiteral(R"re(([A-Za-z_:][-A-Za-z0-9_:.]*)\s*=\s*(?:"([^"]*)"|'([^']*)'|([^\s>]+)))re"));
    QHash<QString, QString> attributes;
    for (auto it = attribute.globalMatch(tag); it.hasNext();) {
        const QRegularExpressionMatch match = it.next();
        QString value = match.captured(2);
        if (value.isNull())
            value = match.captured(3);
        if (value.isNull())
            value = match.captured(4);
        attributes.insert(match.captured(1).toLower(), DecodeCharacterReferences(value));
    }
    return attributes;
}

// The text between `from` and the closing tag `name`, its tags left out; `end` is where that tag starts.
QString textUpTo(const QString& text, qsizetype from, const QString& name, qsizetype& end)
{
    end = text.indexOf(QStringLiteral("</") + name, from, Qt::CaseInsensitive);
    if (end < 0)
        end = text.size();
    static const QRegularExpression tags(QStringLiteral("<[^>]*>"));
    QString inner = text.mid(from, end - from);
    inner.remove(tags);
    return CollapseWhiteSpace(DecodeCharacterReferences(inner));
}

} // namespace

bool IsBookmarksHtml(const QString& text)
{
    static const QRegularExpression bookmark(QStringLiteral(R"(<dt>\s*<a\s[^>]*href\s*=)"),
                                             QRegularExpression::CaseInsensitiveOption);
    // Markup from its start: a text of addresses may name such a file in a line of its own.
    const qsizetype start =
        std::find_if_not(text.cbegin(), text.cend(), [](QChar c) { return c.isSpace() || c == QChar(0xFEFF); }) -
        text.cbegin();
    if (start >= text.size() || text[start] != u'<')
        return false;
    return text.contains(QStringLiteral("<!DOCTYPE NETSCAPE-Bookmark-file"), Qt::CaseInsensitive) ||
           bookmark.match(text).hasMatch();
}

QList<CandidatePage> ReadBookmarksHtml(const QString& text)
{
    QList<CandidatePage> pages;
    QStringList folders;
    // For each open <DL>: whether it holds the folder named by the <H3> before it.
    QList<bool> listNamed;
    QString heading;
    bool headingPending = false;
    qsizetype i = 0;
    while ((i = text.indexOf(u'<', i)) >= 0) {
        if (text.mid(i, 4) == u"<!--") {
            const qsizetype end = text.indexOf(QStringLiteral("-->"), i + 4);
            i = end < 0 ? text.size() : end + 3;
            continue;
        }
        const qsizetype end = TagEnd(text, i);
        bool closing = false;
        const QString name = TagName(text, i, closing);
        if (!closing && name == u"h3") {
            qsizetype close = 0;
            heading = textUpTo(text, end, name, close);
            headingPending = true;
            i = close + 1;
        } else if (!closing && name == u"dl") {
            listNamed << headingPending;
            if (headingPending)
                folders << heading;
            headingPending = false;
            i = end;
        } else if (closing && name == u"dl") {
            if (!listNamed.isEmpty() && listNamed.takeLast() && !folders.isEmpty())
                folders.removeLast();
            i = end;
        } else if (!closing && name == u"a") {
            const QHash<QString, QString> attributes = attributesOf(text.mid(i, end - i));
            qsizetype close = 0;
            const QString title = textUpTo(text, end, name, close);
            if (attributes.contains(QStringLiteral("href"))) {
                const QString address = attributes.value(QStringLiteral("href")).trimmed();
                QString feed = attributes.value(QStringLiteral("feedurl")).trimmed();
                if (feed == address)
                    feed.clear();
                pages << CandidatePage{title, address, feed, folders};
            }
            i = close + 1;
        } else {
            i = end;
        }
    }
    return pages;
}

QByteArray WriteBookmarksHtml(const QList<CandidatePage>& pages)
{
    // The browsers' own form, which each of them imports.
    QString html = QStringLiteral("<!DOCTYPE NETSCAPE-Bookmark-file-1>\n"
                                  "<!-- This is an automatically generated file.\n"
                                  "     It will be read and overwritten.\n"
                                  "     DO NOT EDIT! -->\n"
                                  "<META HTTP-EQUIV=\"Content-Type\" CONTENT=\"text/html; charset=UTF-8\">\n"
                                  "<TITLE>Bookmarks</TITLE>\n"
                                  "<H1>Bookmarks</H1>\n"
                                  "<DL><p>\n");
    for (const CandidatePage& page : pages) {
        html += QStringLiteral("    <DT><A HREF=\"") + EscapeMarkup(page.address) + u'"';
        if (!page.updateAddress.isEmpty() && page.updateAddress != page.address)
            html += QStringLiteral(" FEEDURL=\"") + EscapeMarkup(page.updateAddress) + u'"';
        html += u'>' + EscapeMarkup(page.title) + QStringLiteral("</A>\n");
    }
    html += QStringLiteral("</DL><p>\n");
    return html.toUtf8();
}

} // namespace koushin
