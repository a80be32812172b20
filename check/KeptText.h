#pragma once

#include "check/PageText.h"

#include <QByteArray>
#include <QHash>
#include <QList>
#include <QString>
#include <QStringList>

namespace koushin {

// One version of a page's text as it is kept: its pieces with their places, or, for a body that is
// no text, the digest of its bytes; and when its answer came.
struct TextVersion {
    bool text = false;
    QStringList pieces;
    QStringList places;
    QByteArray digest;
    qint64 seen = 0; // the answer's time, seconds since 1970

    static TextVersion Of(const PageText& page, qint64 seen);
    bool isNull() const { return !text && digest.isEmpty(); }
    // Whether it says anything of the page: some text, or bytes that are not nothing.
    bool tells() const;
    // The characters of its text: how much a reader sees.
    qsizetype length() const;
    bool operator==(const TextVersion&) const = default;
};

// What is known of a page's text: its current version and the one before it, the places whose
// text changes by itself from one load to the next, and the values places had lately.
struct KeptText {
    TextVersion current;
    TextVersion previous; // the version before the current one, to show what changed
    // Place -> the numbers of its tokens that change by themselves; no numbers: the whole piece does.
    QHash<QString, QList<int>> noise;
    // Place -> digests of the values it had in the last few versions (a banner that rotates).
    QHash<QString, QList<quint32>> recent;

    bool operator==(const KeptText&) const = default;
};

// Where two versions differ, in pieces of each, in page order.
struct TextDifference {
    QList<int> added;   // pieces of the new version that the old one does not account for
    QList<int> removed; // pieces of the old version the new one lost
    bool any() const { return !added.isEmpty() || !removed.isEmpty(); }
};

// Compares `now` with the kept current version, piece by piece: pieces are taken together by the
// list they belong to (their places without the numbers), so that a list in another order is the
// same; a place's noise and running times (relative times, a time of day within minutes of its
// answer's time) are left out; a place showing a value it had lately is no change. Everything else
// counts exactly, numbers included.
TextDifference CompareText(const KeptText& kept, const TextVersion& now);

// Learns from two loads of the page a moment apart: every place whose text differs between them
// changes by itself (only its differing tokens where the pieces keep their shape).
void LearnNoise(KeptText& kept, const TextVersion& first, const TextVersion& second);

// Lets `version` hold the same strings as `with` for the places both have, so that the versions
// kept of a page take the memory of their places once.
void SharePlaces(TextVersion& version, const TextVersion& with);

// Makes `now` the kept version: after a change the current one becomes the previous one. The
// values places gave up are remembered as their recent ones.
void TakeVersion(KeptText& kept, const TextVersion& now, bool changed);

// A piece's text with its running times put aside: relative times ("3分前", "5 minutes ago",
// "昨日") always, a time of day (with its date) only when within a few minutes of `seen`, in Japan
// time or in UTC. Exposed for tests.
QString WithoutRunningTimes(const QString& piece, qint64 seen, bool* hadRunning = nullptr);

// A run of characters in a piece: where it starts and how long it is.
struct TextSpan {
    qsizetype start = 0;
    qsizetype length = 0;
    bool operator==(const TextSpan&) const = default;
};

// A piece's words as the comparison counts them: runs of ASCII letters and digits, runs of other
// digits, and every other character that is not a blank, each a word of its own.
QList<TextSpan> TokenSpans(const QString& piece);

// At most this many places are remembered as noise, and as having recent values, per page.
inline constexpr int kMostNoisyPlaces = 256;
// The values a place had in this many of its last versions count as not new.
inline constexpr int kRecentValues = 4;
// How far from its answer's time a time of day on the page counts as a clock.
inline constexpr qint64 kClockSlackSeconds = 5 * 60;

} // namespace koushin

class QDataStream;

namespace koushin {

// How the texts file streams them.
QDataStream& operator<<(QDataStream& out, const TextVersion& version);
QDataStream& operator>>(QDataStream& in, TextVersion& version);
QDataStream& operator<<(QDataStream& out, const KeptText& text);
QDataStream& operator>>(QDataStream& in, KeptText& text);

} // namespace koushin
