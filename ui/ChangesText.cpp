/*
 * Turns the changed pieces between two versions of a page into words for the user: HTML from
 * ChangesHtml, a few plain lines from FirstChangedWords, or a sentence from NoChangesReason when
 * there is nothing to show. For the HTML, shownRanges picks the parts of a piece that fit,
 * shownPiece escapes them and wraps the marked words, and paragraph adds the label. The class
 * names written into the HTML get their looks from ChangesStyleSheet, so the two go together.
 * Positions are QString indexes, which can fall inside a surrogate pair, so cuts pass through
 * cutBefore.
 */
#include "ui/ChangesText.h"

#include <QStringList>

#include <algorithm>

namespace koushin {

namespace {

using Kind = ChangedPiece::Kind;

// Text around a changed word of a long piece, each side.
constexpr qsizetype kContext = 80;
// The tip: each side of a change cut to this many characters.
constexpr qsizetype kLongestInTip = 40;

// The classes of ChangesStyleSheet.
const QString kNewStyle = QStringLiteral("n");
const QString kGoneStyle = QStringLiteral("g");

// Half open: `end` is one past the last character, so start == end is an empty range.
struct Range {
    qsizetype start = 0;
    qsizetype end = 0;
};

// A cut never splits a character in two.
qsizetype cutBefore(const QString& text, qsizetype at)
{
    // With a surrogate pair at 4 and 5, a cut at 5 moves back to 4 and leaves the pair whole to
    // the right. A cut at either end of the text stays where it is.
    return at > 0 && at < text.size() && text[at].isLowSurrogate() ? at - 1 : at;
}

// The page's text as HTML: escaped, its control characters as blanks.
QString escaped(QStringView text)
{
    QString plain = text.toString();
    for (QChar& c : plain) {
        if (c.category() == QChar::Other_Control)
            c = u' ';
    }
    return plain.toHtmlEscaped();
}

// The parts of a piece shown: all of it when short, else its marked words with some text around them,
// at most kLongestPieceShown characters in all.
QList<Range> shownRanges(const QString& piece, const QList<TextSpan>& marked)
{
    if (piece.size() <= kLongestPieceShown)
        return {{0, piece.size()}};
    // The spans must come in ascending order, since each is merged with the last range only. Spans
    // of 5 at 100 and 200 give 20..185 and 120..285, which become one range, 20..285; ranges that
    // just touch are joined too.
    QList<Range> ranges;
    for (const TextSpan& span : marked) {
        const Range around{std::max<qsizetype>(span.start - kContext, 0),
                           std::min(span.start + span.length + kContext, piece.size())};
        if (!ranges.isEmpty() && around.start <= ranges.last().end)
            ranges.last().end = std::max(ranges.last().end, around.end);
        else
            ranges << around;
    }
    // A long piece with no marked words gets an empty range, so shownPiece writes just the
    // ellipsis and the full length.
    if (ranges.isEmpty())
        ranges << Range{0, 0};
    // The room left is shared out from the first range on: the range that overruns it is cut short
    // and those after it are dropped.
    qsizetype left = kLongestPieceShown;
    QList<Range> kept;
    for (Range r : ranges) {
        if (left <= 0)
            break;
        r.start = cutBefore(piece, r.start);
        r.end = cutBefore(piece, std::min(r.end, r.start + left));
        left -= r.end - r.start;
        kept << r;
    }
    return kept;
}

// `characters` counts the page's own text, without tags, escapes or ellipses, so that ChangesHtml
// can hold its total to a limit.
struct ShownPiece {
    QString html;
    qsizetype characters = 0;
};

// A piece as HTML, its marked words in `style`.
ShownPiece shownPiece(const QString& piece, const QList<TextSpan>& marked, const QString& style)
{
    ShownPiece shown;
    const QList<Range> ranges = shownRanges(piece, marked);
    const QString open = QStringLiteral("<span class=\"%1\">").arg(style);
    qsizetype at = 0;
    for (const Range& r : ranges) {
        // Text was left out between the last range, or the start of the piece, and this one.
        if (r.start > at)
            shown.html += QStringLiteral("…");
        qsizetype i = r.start;
        for (const TextSpan& span : marked) {
            // `i` is how far this range is already written. Clipping to i and r.end skips spans
            // outside the range and keeps just the inner part of one that crosses its edge.
            const qsizetype from = cutBefore(piece, std::max(span.start, i));
            const qsizetype to = cutBefore(piece, std::min(span.start + span.length, r.end));
            if (from >= to)
                continue;
            shown.html += escaped(QStringView(piece).mid(i, from - i)) + open +
                          escaped(QStringView(piece).mid(from, to - from)) + QStringLiteral("</span>");
            i = to;
        }
        shown.html += escaped(QStringView(piece).mid(i, r.end - i));
        shown.characters += r.end - r.start;
        at = r.end;
    }
    if (at < piece.size())
        shown.html += QStringLiteral("… (全 %1 文字)").arg(piece.size());
    return shown;
}

// Marks the piece from end to end, for text added or removed as one. When such a piece is too
// long, shownRanges keeps its beginning.
QList<TextSpan> whole(const QString& piece)
{
    return {{0, piece.size()}};
}

// A paragraph of a change, its label in the class `labelClass`; the first of a change stands apart.
QString paragraph(const QString& label, const QString& labelClass, const QString& body, bool first)
{
    // The call with several arguments fills every place in one pass. Chained calls would take a
    // "%1" in the page's own text for a place to fill.
    return QStringLiteral("<p class=\"%1\"><b class=\"%2\">%3</b>%4</p>")
        .arg(first ? QStringLiteral("c") : QStringLiteral("d"), labelClass, label, body);
}

// A single change with both sides empty stands for data that has no text to compare.
bool onlyBytes(const QList<ChangedPiece>& changes)
{
    return changes.size() == 1 && changes.first().kind == Kind::Changed && changes.first().before.isEmpty() &&
           changes.first().after.isEmpty();
}

// One side of a change, for the tip: the words marked, or the start of the piece.
QString tipText(const QString& piece, const QList<TextSpan>& words)
{
    QStringList parts;
    for (const TextSpan& w : words)
        parts << piece.mid(w.start, w.length);
    QString text = parts.join(u' ').simplified();
    // A side with no marked words, such as the old side of a pure insertion, still needs something
    // to stand by the arrow.
    if (text.isEmpty())
        return QStringLiteral("(なし)");
    for (QChar& c : text) {
        if (c.category() == QChar::Other_Control)
            c = u' ';
    }
    if (text.size() > kLongestInTip)
        text = text.left(cutBefore(text, kLongestInTip)) + QStringLiteral("…");
    return text;
}

} // namespace

// The order of the tests matters: onlyBytes comes first because its list is not empty and would
// otherwise count as changes to show. An empty result means there are some. A previous text that
// is empty but not null still counts as a version that was read.
QString NoChangesReason(const KeptText& text, FoundBy how, const QList<ChangedPiece>& changes)
{
    if (onlyBytes(changes))
        return QStringLiteral("このﾍﾟｰｼﾞは文字ではないﾃﾞｰﾀ (画像など) のため、変わったことだけがわかります。"
                              "変更点は文字では示せません");
    if (!changes.isEmpty())
        return {};
    if (!text.previous.isNull())
        return QStringLiteral("前の版と今の版の本文に、示す変更点はありません");
    if (how == FoundBy::Server && text.current.tells())
        return QStringLiteral("このﾍﾟｰｼﾞの更新は、ｻｰﾊﾞｰが示す更新日時 (Last-Modified) だけでわかったもので、"
                              "前の版の本文は読んでいないため、変更点はありません。"
                              "今の版の本文は読んだので、次に更新日時が変わったときは、本文を比べて変更点を示します");
    if (how == FoundBy::Server)
        return QStringLiteral(
            "このﾍﾟｰｼﾞの更新は、ｻｰﾊﾞｰが示す更新日時 (Last-Modified) だけでわかったもので、"
            "本文はまだ読んでいないため、変更点はありません。本文を読んだ後の更新から、変更点を示します");
    return QStringLiteral("前の版の本文がないため (初めての確認か、記録がなくなったため)、変更点はありません。"
                          "次にﾍﾟｰｼﾞが変わったときから、変更点を示します");
}

// The selectors must match kNewStyle and kGoneStyle, the label classes in ChangesHtml and the "c"
// of paragraph. Class "d" has no rule of its own, so a second paragraph sits close under the
// first.
QString ChangesStyleSheet()
{
    // Marked by more than colour: underlined when new, struck through when gone.
    return QStringLiteral(".n { background-color: #c6efc6; color: #000000; text-decoration: underline; }"
                          ".g { background-color: #f7cccc; color: #000000; text-decoration: line-through; }"
                          ".ln { color: #1a7f37; } .lg { color: #c62828; }"
                          "p { margin-top: 0px; margin-bottom: 0px; } p.c { margin-top: 8px; }");
}

QString ChangesHtml(const QList<ChangedPiece>& changes)
{
    // Counted over the whole list, so the heading stays right when the limits below cut the list
    // short.
    int added = 0, removed = 0, changed = 0;
    for (const ChangedPiece& c : changes) {
        added += c.kind == Kind::Added;
        removed += c.kind == Kind::Removed;
        changed += c.kind == Kind::Changed;
    }
    QString html = QStringLiteral("<p>追加 %1 件、削除 %2 件、変更 %3 件</p>").arg(added).arg(removed).arg(changed);
    const QString newLabel = QStringLiteral("ln");
    const QString goneLabel = QStringLiteral("lg");
    qsizetype characters = 0;
    int shown = 0;
    for (const ChangedPiece& c : changes) {
        // Tested before a change is begun, so a change is never left half written; the last one
        // may carry the total past the limit.
        if (shown == kMostChangesShown || characters >= kMostCharactersShown)
            break;
        ++shown;
        switch (c.kind) {
        case Kind::Added: {
            const ShownPiece piece = shownPiece(c.after, whole(c.after), kNewStyle);
            html += paragraph(QStringLiteral("追加："), newLabel, piece.html, true);
            characters += piece.characters;
            break;
        }
        case Kind::Removed: {
            const ShownPiece piece = shownPiece(c.before, whole(c.before), kGoneStyle);
            html += paragraph(QStringLiteral("削除："), goneLabel, piece.html, true);
            characters += piece.characters;
            break;
        }
        case Kind::Changed: {
            const ShownPiece before = shownPiece(c.before, c.beforeWords, kGoneStyle);
            const ShownPiece after = shownPiece(c.after, c.afterWords, kNewStyle);
            html += paragraph(QStringLiteral("変更前："), goneLabel, before.html, true) +
                    paragraph(QStringLiteral("変更後："), newLabel, after.html, false);
            characters += before.characters + after.characters;
            break;
        }
        }
    }
    // With 12 changes and 9 of them written, this says 3 more.
    if (shown < changes.size())
        html += QStringLiteral("<p class=\"c\">ほか %1 件の変更</p>").arg(changes.size() - shown);
    return html;
}

QString FirstChangedWords(const QList<ChangedPiece>& changes)
{
    if (onlyBytes(changes))
        return {};
    QStringList lines;
    // mid stops at the end of a shorter list; an empty one gives an empty tip.
    for (const ChangedPiece& c : changes.mid(0, kChangesInTip)) {
        switch (c.kind) {
        case Kind::Added:
            lines << QStringLiteral("追加：") + tipText(c.after, whole(c.after));
            break;
        case Kind::Removed:
            lines << QStringLiteral("削除：") + tipText(c.before, whole(c.before));
            break;
        case Kind::Changed:
            // Filled in one pass as in paragraph, so a "%2" in the old words stays as it is.
            lines << QStringLiteral("変更：%1 → %2")
                         .arg(tipText(c.before, c.beforeWords), tipText(c.after, c.afterWords));
            break;
        }
    }
    if (changes.size() > kChangesInTip)
        lines << QStringLiteral("ほか %1 件").arg(changes.size() - kChangesInTip);
    return lines.join(u'\n');
}

} // namespace koushin
