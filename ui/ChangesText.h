#pragma once

#include "check/PageMemory.h"
#include "check/TextChanges.h"

#include <QList>
#include <QString>

namespace koushin {

// At most this many changes are shown of one page, and at most about this many of its characters:
// a page whose every line changed must still open at once. The rest are counted.
inline constexpr int kMostChangesShown = 2000;
inline constexpr qsizetype kMostCharactersShown = 200000;
// A piece longer than this is shown as its changed words with some text around them.
inline constexpr qsizetype kLongestPieceShown = 1000;
// The tip of a mark names this many changes.
inline constexpr int kChangesInTip = 3;

// Why a page marked as updated has no changes to show, in plain words; empty when it has some.
QString NoChangesReason(const KeptText& text, FoundBy how, const QList<ChangedPiece>& changes);

// The style sheet ChangesHtml's classes need.
QString ChangesStyleSheet();

// What changed, as HTML for the changes view (`changes` with the words of the first
// kMostChangesShown marked): each piece with what it is (added, removed, changed
// before and after) in words, so that it reads the same copied as plain text or by a screen reader,
// and its changed words marked; the page's text escaped. Bounded by the limits above.
QString ChangesHtml(const QList<ChangedPiece>& changes);

// The first changed words of a page, a line each for the first kChangesInTip changes, for the tip of
// its mark.
QString FirstChangedWords(const QList<ChangedPiece>& changes);

} // namespace koushin
