#include "check/TextChanges.h"

#include <QHash>
#include <QSet>

#include <algorithm>
#include <vector>

namespace koushin {

namespace {

// Beyond this many word pairs a piece's changed stretch is marked as a whole: a page of one long
// line must still open at once; and beyond this many for the whole page, every later piece's.
constexpr qsizetype kMostWordPairs = 250000;
constexpr qsizetype kMostWordPairsInPage = 8000000;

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

// A piece's words, each with its hash, compared by the hash first.
struct Words {
    const QString& text;
    QList<TextSpan> spans;
    std::vector<size_t> hashes;

    explicit Words(const QString& piece) : text(piece), spans(TokenSpans(piece))
    {
        hashes.reserve(std::size_t(spans.size()));
        for (const TextSpan& t : spans)
            hashes.push_back(qHash(word(t)));
    }
    QStringView word(const TextSpan& t) const { return QStringView(text).mid(t.start, t.length); }
    qsizetype size() const { return spans.size(); }
};

bool sameWord(const Words& a, qsizetype i, const Words& b, qsizetype j)
{
    return a.hashes[std::size_t(i)] == b.hashes[std::size_t(j)] && a.word(a.spans[i]) == b.word(b.spans[j]);
}

// The words of `a` and `b` that differ, by the longest run of words they share: their common start
// and end taken off first, and the words only one side has, which cannot be shared; the rest
// compared word by word while `budget` lasts, else marked as a whole.
void changedWords(const Words& a, const Words& b, qsizetype& budget, QList<TextSpan>& gone, QList<TextSpan>& added)
{
    qsizetype first = 0;
    while (first < a.size() && first < b.size() && sameWord(a, first, b, first))
        ++first;
    qsizetype endA = a.size(), endB = b.size();
    while (endA > first && endB > first && sameWord(a, endA - 1, b, endB - 1)) {
        --endA;
        --endB;
    }
    // Only the words the other side has too can be shared.
    auto sharedOf = [](const Words& side, qsizetype from, qsizetype to, const Words& other, qsizetype otherFrom,
                       qsizetype otherTo) {
        QSet<size_t> there;
        for (qsizetype k = otherFrom; k < otherTo; ++k)
            there.insert(other.hashes[std::size_t(k)]);
        std::vector<qsizetype> shared;
        for (qsizetype k = from; k < to; ++k) {
            if (there.contains(side.hashes[std::size_t(k)]))
                shared.push_back(k);
        }
        return shared;
    };
    const std::vector<qsizetype> sa = sharedOf(a, first, endA, b, first, endB);
    const std::vector<qsizetype> sb = sharedOf(b, first, endB, a, first, endA);
    const qsizetype n = qsizetype(sa.size()), m = qsizetype(sb.size());
    if (n * m > std::min(kMostWordPairs, budget)) {
        // Too long to compare word by word: the stretch between the common start and end, whole.
        auto stretch = [first](const Words& w, qsizetype end) {
            if (first == 0 && end == w.size())
                return wholeOf(w.text);
            if (first >= end)
                return QList<TextSpan>{};
            const qsizetype from = w.spans[first].start;
            return QList<TextSpan>{{from, w.spans[end - 1].start + w.spans[end - 1].length - from}};
        };
        gone = stretch(a, endA);
        added = stretch(b, endB);
        return;
    }
    budget -= n * m;
    // Longest common subsequence of the shared words, from the end.
    std::vector<int> table(std::size_t((n + 1) * (m + 1)), 0);
    auto at = [&](qsizetype i, qsizetype j) -> int& { return table[std::size_t(i * (m + 1) + j)]; };
    for (qsizetype i = n - 1; i >= 0; --i) {
        for (qsizetype j = m - 1; j >= 0; --j)
            at(i, j) = sameWord(a, sa[std::size_t(i)], b, sb[std::size_t(j)]) ? at(i + 1, j + 1) + 1
                                                                              : std::max(at(i + 1, j), at(i, j + 1));
    }
    std::vector<bool> keptA(std::size_t(a.size()), false), keptB(std::size_t(b.size()), false);
    for (qsizetype k = 0; k < first; ++k)
        keptA[std::size_t(k)] = keptB[std::size_t(k)] = true;
    for (qsizetype k = endA; k < a.size(); ++k)
        keptA[std::size_t(k)] = true;
    for (qsizetype k = endB; k < b.size(); ++k)
        keptB[std::size_t(k)] = true;
    qsizetype i = 0, j = 0;
    while (i < n && j < m) {
        if (sameWord(a, sa[std::size_t(i)], b, sb[std::size_t(j)])) {
            keptA[std::size_t(sa[std::size_t(i++)])] = true;
            keptB[std::size_t(sb[std::size_t(j++)])] = true;
        } else if (at(i, j + 1) >= at(i + 1, j)) {
            ++j;
        } else {
            ++i;
        }
    }
    QList<TextSpan> goneWords, addedWords;
    for (qsizetype k = 0; k < a.size(); ++k) {
        if (!keptA[std::size_t(k)])
            goneWords << a.spans[k];
    }
    for (qsizetype k = 0; k < b.size(); ++k) {
        if (!keptB[std::size_t(k)])
            addedWords << b.spans[k];
    }
    gone = joined(goneWords);
    added = joined(addedWords);
}

} // namespace

void ChangedWords(const QString& before, const QString& after, QList<TextSpan>& beforeWords,
                  QList<TextSpan>& afterWords)
{
    qsizetype budget = kMostWordPairs;
    changedWords(Words(before), Words(after), budget, beforeWords, afterWords);
}

QList<ChangedPiece> WhatChanged(const KeptText& kept, qsizetype mostMarked)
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
    qsizetype budget = kMostWordPairsInPage;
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
                if (mostMarked < 0 || changes.size() < mostMarked)
                    changedWords(Words(changed.before), Words(changed.after), budget, changed.beforeWords,
                                 changed.afterWords);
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
