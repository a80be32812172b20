#include "check/TextChanges.h"

#include <QHash>

#include <algorithm>
#include <vector>

namespace koushin {

namespace {

// Beyond this many word pairs a piece is shown changed as a whole: a page of one long line must
// still open at once.
constexpr qsizetype kMostWordPairs = 250000;

QList<TextSpan> wholeOf(const QString& piece)
{
    return piece.isEmpty() ? QList<TextSpan>{} : QList<TextSpan>{{0, piece.size()}};
}

// Neighbouring words joined into one span, so that a changed phrase is marked once.
QList<TextSpan> joined(const QList<TextSpan>& words)
{
    QList<TextSpan> spans;
    for (const TextSpan& w : words) {
        if (!spans.isEmpty() && w.start - (spans.last().start + spans.last().length) <= 1)
            spans.last().length = w.start + w.length - spans.last().start;
        else
            spans << w;
    }
    return spans;
}

} // namespace

void ChangedWords(const QString& before, const QString& after, QList<TextSpan>& beforeWords,
                  QList<TextSpan>& afterWords)
{
    const QList<TextSpan> a = TokenSpans(before);
    const QList<TextSpan> b = TokenSpans(after);
    beforeWords.clear();
    afterWords.clear();
    if (a.size() * b.size() > kMostWordPairs) {
        beforeWords = wholeOf(before);
        afterWords = wholeOf(after);
        return;
    }
    auto word = [](const QString& s, const TextSpan& t) { return QStringView(s).mid(t.start, t.length); };
    // Longest common subsequence of words, from the end.
    const qsizetype n = a.size(), m = b.size();
    std::vector<int> table(std::size_t((n + 1) * (m + 1)), 0);
    auto at = [&](qsizetype i, qsizetype j) -> int& { return table[std::size_t(i * (m + 1) + j)]; };
    for (qsizetype i = n - 1; i >= 0; --i) {
        for (qsizetype j = m - 1; j >= 0; --j)
            at(i, j) =
                word(before, a[i]) == word(after, b[j]) ? at(i + 1, j + 1) + 1 : std::max(at(i + 1, j), at(i, j + 1));
    }
    QList<TextSpan> gone, added;
    qsizetype i = 0, j = 0;
    while (i < n || j < m) {
        if (i < n && j < m && word(before, a[i]) == word(after, b[j])) {
            ++i;
            ++j;
        } else if (j < m && (i == n || at(i, j + 1) >= at(i + 1, j))) {
            added << b[j++];
        } else {
            gone << a[i++];
        }
    }
    beforeWords = joined(gone);
    afterWords = joined(added);
}

QList<ChangedPiece> WhatChanged(const KeptText& kept)
{
    const TextVersion& before = kept.previous;
    const TextVersion& now = kept.current;
    QList<ChangedPiece> changes;
    if (before.isNull() || !before.text || !now.text) {
        if (!before.isNull() && before.digest != now.digest)
            changes << ChangedPiece{ChangedPiece::Kind::Changed, {}, {}, {}, {}};
        return changes;
    }
    KeptText asBefore = kept;
    asBefore.current = before;
    const TextDifference difference = CompareText(asBefore, now);
    // A removed piece and an added one in the same place are one piece changed.
    QHash<QString, int> removedAt;
    for (const int i : difference.removed)
        removedAt.insert(before.places.value(i), i);
    QHash<int, int> pairOf; // added piece -> removed piece
    QList<bool> paired(before.pieces.size(), false);
    for (const int j : difference.added) {
        const auto found = removedAt.constFind(now.places.value(j));
        if (found != removedAt.cend() && !paired[*found]) {
            pairOf.insert(j, *found);
            paired[*found] = true;
        }
    }
    // Page order: the current version's, with each piece gone where it stood among the others.
    const QList<bool> added = [&] {
        QList<bool> flags(now.pieces.size(), false);
        for (const int j : difference.added)
            flags[j] = true;
        return flags;
    }();
    QList<bool> removed(before.pieces.size(), false);
    for (const int i : difference.removed)
        removed[i] = !paired[i];
    qsizetype i = 0, j = 0;
    while (i < before.pieces.size() || j < now.pieces.size()) {
        if (i < before.pieces.size() && removed[i]) {
            changes << ChangedPiece{ChangedPiece::Kind::Removed, before.pieces[i], {}, {}, {}};
            ++i;
            continue;
        }
        if (j < now.pieces.size() && added[j]) {
            const auto pair = pairOf.constFind(int(j));
            if (pair == pairOf.cend()) {
                changes << ChangedPiece{ChangedPiece::Kind::Added, {}, now.pieces[j], {}, {}};
            } else {
                ChangedPiece changed{ChangedPiece::Kind::Changed, before.pieces[*pair], now.pieces[j], {}, {}};
                ChangedWords(changed.before, changed.after, changed.beforeWords, changed.afterWords);
                changes << changed;
            }
            ++j;
            continue;
        }
        if (i < before.pieces.size())
            ++i;
        if (j < now.pieces.size())
            ++j;
    }
    return changes;
}

namespace {

QString cut(const QString& text, int longest)
{
    return text.size() > longest ? text.left(longest) + QStringLiteral("…") : text;
}

} // namespace

QStringList ChangeLines(const KeptText& kept, int most, int longest)
{
    if (kept.previous.isNull())
        return {QStringLiteral("(前の版の本文がないため、変わったところは示せません)")};
    const QList<ChangedPiece> changes = WhatChanged(kept);
    QStringList lines;
    for (const ChangedPiece& c : changes) {
        if (lines.size() == most)
            break;
        switch (c.kind) {
        case ChangedPiece::Kind::Added:
            lines << QStringLiteral("追加: ") + cut(c.after, longest);
            break;
        case ChangedPiece::Kind::Removed:
            lines << QStringLiteral("削除: ") + cut(c.before, longest);
            break;
        case ChangedPiece::Kind::Changed:
            lines << (c.before.isEmpty() && c.after.isEmpty() ? QStringLiteral("変更: (文字でないﾃﾞｰﾀ)")
                                                              : QStringLiteral("変更: ") + cut(c.before, longest) +
                                                                    QStringLiteral(" → ") + cut(c.after, longest));
            break;
        }
    }
    if (changes.size() > most)
        lines << QStringLiteral("ほか %1 件").arg(changes.size() - most);
    return lines;
}

QString FirstChangedWords(const KeptText& kept, int longest)
{
    if (kept.previous.isNull())
        return {};
    const QList<ChangedPiece> changes = WhatChanged(kept);
    for (const ChangedPiece& c : changes) {
        if (c.kind == ChangedPiece::Kind::Changed && !c.afterWords.isEmpty())
            return cut(c.after.mid(c.afterWords.first().start), longest);
        if (c.kind == ChangedPiece::Kind::Added)
            return cut(c.after, longest);
    }
    for (const ChangedPiece& c : changes) {
        if (c.kind == ChangedPiece::Kind::Removed)
            return QStringLiteral("削除: ") + cut(c.before, longest);
    }
    return {};
}

} // namespace koushin
