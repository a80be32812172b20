#pragma once

#include "check/KeptText.h"

#include <QList>
#include <QString>

namespace koushin {

// One piece of what changed between a page's version before and its current one.
struct ChangedPiece {
    enum class Kind { Added, Removed, Changed };
    Kind kind = Kind::Added;
    QString before;              // Removed, Changed: the piece as it was
    QString after;               // Added, Changed: the piece as it is
    QList<TextSpan> beforeWords; // Changed: the words of `before` that are gone
    QList<TextSpan> afterWords;  // Changed: the words of `after` that are new
    bool operator==(const ChangedPiece&) const = default;
};

// What changed from the version before to the current one, in page order: pieces added, removed,
// and changed (a piece of the same place, its changed words marked). Noise, running times and the
// values places had lately are never shown as a change, as CompareText never counts them. Only the
// first `mostMarked` changes have their words marked (all of them when it is negative): what is
// shown of a long page is its first few. A page whose pieces take too long to compare word by word
// has its later changed pieces marked as ChangedWords marks a piece too long: so that a page of
// 4 MiB, every line changed, is still shown at once.
QList<ChangedPiece> WhatChanged(const KeptText& kept, qsizetype mostMarked = -1);

// The words of `before` and of `after` that differ, by the longest run of words they share; where
// the two are too long to compare word by word, what lies between their common start and end is
// marked as a whole (each piece whole when they have none).
void ChangedWords(const QString& before, const QString& after, QList<TextSpan>& beforeWords,
                  QList<TextSpan>& afterWords);

// What changed, as lines for a terminal or a mail: "追加: ", "削除: ", "変更: before → after", each
// piece cut to `longest` characters, at most `most` lines and then "ほか n 件". A page whose text
// before was never read says so in a line of its own.
QStringList ChangeLines(const KeptText& kept, int most = 5, int longest = 120);

// The first words that changed, for a notification: the start of the first piece added or changed
// (or removed), at most `longest` characters; empty when nothing in the text shows a change.
QString FirstChangedWords(const KeptText& kept, int longest = 60);

} // namespace koushin
