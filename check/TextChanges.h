#pragma once

#include "check/KeptText.h"

#include <QList>
#include <QString>

namespace koushin {

// One piece of what changed between a page's version before and its current one.
struct ChangedPiece {
    enum class Kind { Added, Removed, Changed };
    Kind kind = Kind::Added;
    QString before; // Removed, Changed: the piece as it was
    QString after;  // Added, Changed: the piece as it is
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

} // namespace koushin
