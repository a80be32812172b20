/*
 * Decides whether a page's text has changed between two loads, and in which pieces. Each piece is
 * brought to a compared value, in which running times and the tokens or places known to change by
 * themselves are replaced by marks. CompareText cancels equal values within each list, then
 * excuses leftovers where a clock moved on or a value was there lately. LearnNoise fills the noise
 * these values depend on, while TakeVersion fills the recent values and replaces the current
 * version. For one load, CompareText therefore has to run before TakeVersion, which overwrites the
 * text it compares against.
 */
#include "check/KeptText.h"

#include <QCryptographicHash>
#include <QRegularExpression>
#include <QSet>

#include <algorithm>
#include <cstdlib>
#include <map>
#include <optional>
#include <string_view>

using namespace Qt::StringLiterals;

namespace koushin {

namespace {

// What a running time, a noisy token and a noisy piece become.
const QString kRunningMark = u"\u231A"_s;
const QString kTokenMark = u"#"_s;
const QString kWholeMark = u"\u2042"_s;

constexpr qint64 kDay = 86400;
// Japan is nine hours ahead of UTC and keeps no summer time, so a fixed offset is enough.
constexpr qint64 kJapan = 9 * 3600;

// Reads full-width digits as well as ASCII ones. An empty view gives 0, which is what a clock
// without seconds relies on. The expressions pass at most four digits, so the int cannot overflow.
int digitsValue(QStringView digits)
{
    int n = 0;
    for (const QChar c : digits)
        n = n * 10 + c.digitValue();
    return n;
}

// Seconds from `a` to `b` on a 24-hour dial, either way round.
qint64 dialDistance(qint64 a, qint64 b)
{
    // Takes the shorter way round midnight: 23:58 (86280) and 00:03 (180) are 86100 apart in plain
    // numbers, but min(86100, 300) makes them 300 seconds apart.
    const qint64 d = std::llabs(a - b) % kDay;
    return std::min(d, kDay - d);
}

struct CivilDay {
    int year, month, day;
};

CivilDay civilDayOf(qint64 seconds)
{
    using namespace std::chrono;
    const year_month_day date{floor<days>(sys_seconds(std::chrono::seconds(seconds)))};
    return {int(date.year()), int(unsigned(date.month())), int(unsigned(date.day()))};
}

// A date written beside a clock is the clock's when it is the day of the answer, in either zone.
bool isAnswerDay(int year, int month, int day, qint64 seen)
{
    // Near midnight the two zones disagree: an answer at 20:00 UTC on 1 May came on 2 May in
    // Japan, and either date is accepted. A two-digit year is held against the last two digits, so
    // 24 fits 2024.
    for (const qint64 zone : {kJapan, qint64(0)}) {
        const CivilDay d = civilDayOf(seen + zone);
        if (d.day == day && d.month == month && (year == 0 || d.year == year || d.year % 100 == year))
            return true;
    }
    return false;
}

bool isClockTime(int hour, int minute, int second, bool withSeconds, qint64 seen)
{
    // A clock without seconds may lag by up to 59 of them, so its slack is 360 seconds instead of
    // 300. For an answer at 12:04:30 UTC, "12:10" is 330 seconds away and counts as a clock, while
    // "12:10:00" does not.
    const qint64 shown = hour * 3600 + minute * 60 + (withSeconds ? second : 0);
    for (const qint64 zone : {kJapan, qint64(0)}) {
        const qint64 at = (seen + zone) % kDay;
        if (dialDistance(shown, at) <= kClockSlackSeconds + (withSeconds ? 0 : 60))
            return true;
    }
    return false;
}

const QRegularExpression& relativeTimes()
{
    // Each alternative must hold something mayHoldRelativeTime() looks for. One added here without
    // it would go untried on pieces that hold none of those words.
    static const QRegularExpression re(
        uR"re((?:[0-9０-９]+|数|十数|半)\s*(?:秒|分|時間|日|週間|週|か月|ヶ月|ヵ月|カ月|ケ月|ｹ月|年)\s*前)re"
        uR"re(|たった今|今さっき|一昨日|昨日|おととい)re"
        uR"re(|\b(?:\d+|an?|one|a few|several)\s+(?:sec(?:ond)?|min(?:ute)?|hour|hr|day|week|month|year)s?\s+ago\b)re"
        uR"re(|\b\d+\s*[smhdw]\s+ago\b|\bjust now\b|\bmoments? ago\b|\byesterday\b)re"_s,
        QRegularExpression::CaseInsensitiveOption);
    return re;
}

// A time of day, with the date before it when there is one.
const QRegularExpression& clockTimes()
{
    // The lookarounds keep the colon form from matching inside a longer run of digits and colons,
    // so "12:30:45:10" gives no time. The 時 form accepts any one or two digits, and withoutTimes()
    // checks their range.
    static const QRegularExpression re(
        uR"re((?:(?<year>[0-9０-９]{4}|[0-9０-９]{2})[/\-.年](?<month>[0-9０-９]{1,2})[/\-.月](?<day>[0-9０-９]{1,2})日?)re"
        uR"re(\s*(?:[(（][^)）]{1,4}[)）])?\s*)?)re"
        uR"re((?<![0-9０-９:：])(?:(?<hour>[01]?[0-9０-９]|2[0-3]|２[０-３])[:：](?<minute>[0-5０-５][0-9０-９]))re"
        uR"re((?:[:：](?<second>[0-5０-５][0-9０-９]))?(?![0-9０-９:：]))re"
        uR"re(|(?<jhour>[0-9０-９]{1,2})時(?<jminute>[0-9０-９]{1,2})分(?:(?<jsecond>[0-9０-９]{1,2})秒)?))re"_s);
    return re;
}

// Whether `piece` holds what every match of relativeTimes() holds (one of its words), and of
// clockTimes() (a colon or 時): most pieces hold neither, and looking for them is far quicker than
// running the expressions over a long page.
bool mayHoldRelativeTime(const QString& piece)
{
    // The English words in any case, as the expression matches them (ſ is a long s to it).
    auto folded = [&piece](qsizetype i) {
        const char16_t c = piece[i].unicode();
        return c >= u'A' && c <= u'Z' ? char16_t(c + 32) : c == u'\u017F' ? u's' : c;
    };
    auto wordAt = [&](qsizetype i, std::u16string_view word) {
        if (piece.size() - i < qsizetype(word.size()))
            return false;
        for (std::size_t k = 0; k < word.size(); ++k) {
            if (folded(i + qsizetype(k)) != word[k])
                return false;
        }
        return true;
    };
    for (qsizetype i = 0; i < piece.size(); ++i) {
        switch (folded(i)) {
        case u'前':
        case u'今':
        case u'昨':
        case u'と':
            return true;
        case u'a':
            if (wordAt(i, u"ago"))
                return true;
            break;
        case u'n':
            if (wordAt(i, u"now"))
                return true;
            break;
        case u'y':
            if (wordAt(i, u"yesterday"))
                return true;
            break;
        default:
            break;
        }
    }
    return false;
}

bool mayHoldClockTime(const QString& piece)
{
    return piece.contains(u':') || piece.contains(u'：') || piece.contains(u'時');
}

// The piece's text with every time of day put aside (`onlyClocks`: only those near `seen`).
QString withoutTimes(const QString& piece, qint64 seen, bool onlyClocks, bool* hadRunning)
{
    // `hadRunning` is raised to true but never lowered, so the caller sets it to false first and
    // may share one flag between several pieces, as CompareText does.
    QString out = piece;
    if (mayHoldRelativeTime(piece))
        out.replace(relativeTimes(), kRunningMark);
    if (hadRunning && out != piece)
        *hadRunning = true;
    if (!mayHoldClockTime(out))
        return out;
    QString result;
    qsizetype from = 0;
    QRegularExpressionMatchIterator it = clockTimes().globalMatch(out);
    while (it.hasNext()) {
        const QRegularExpressionMatch m = it.next();
        const bool japanese = m.capturedLength(u"jhour") > 0;
        const int hour = digitsValue(m.capturedView(japanese ? u"jhour" : u"hour"));
        const int minute = digitsValue(m.capturedView(japanese ? u"jminute" : u"minute"));
        const QStringView secondText = m.capturedView(japanese ? u"jsecond" : u"second");
        // 29時10分 matches the expression but is no time of day. Skipping it leaves `from` where it
        // was, so the text is copied unchanged with the next stretch.
        if (hour > 23 || minute > 59)
            continue;
        const bool clock = isClockTime(hour, minute, digitsValue(secondText), !secondText.isEmpty(), seen);
        if (onlyClocks && !clock)
            continue;
        if (clock && hadRunning)
            *hadRunning = true;
        // The date goes with a clock only when it is the answer's day: otherwise it is news.
        qsizetype start = m.capturedStart();
        if (m.capturedLength(u"day") > 0 &&
            !(clock && isAnswerDay(digitsValue(m.capturedView(u"year")), digitsValue(m.capturedView(u"month")),
                                   digitsValue(m.capturedView(u"day")), seen)))
            start = m.capturedStart(japanese ? u"jhour" : u"hour");
        // The stretch copied here includes a date that is not the answer's day: "2024/05/01 12:03"
        // answered at 12:04 on 3 May becomes "2024/05/01" and the mark, so a change of that date
        // still shows.
        result += QStringView(out).mid(from, start - from);
        result += kRunningMark;
        from = m.capturedEnd();
    }
    result += QStringView(out).mid(from);
    return result;
}

bool isAsciiWordChar(QChar c)
{
    return c.unicode() < 0x80 && (c.isLetterOrNumber() || c == u'_');
}

} // namespace

QList<TextSpan> TokenSpans(const QString& piece);

namespace {

QStringList tokensOf(const QString& piece)
{
    QStringList tokens;
    for (const TextSpan& span : TokenSpans(piece))
        tokens << piece.mid(span.start, span.length);
    return tokens;
}

// A piece as it is compared: running times and the place's noise left out.
QString comparedValue(const QString& piece, const QString& place, qint64 seen, const QHash<QString, QList<int>>& noise,
                      bool allTimes = false, bool* hadRunning = nullptr)
{
    // An empty token list means the whole piece is noise. One fixed mark makes all values of the
    // place equal, and `hadRunning` stays untouched.
    const auto found = noise.constFind(place);
    if (found != noise.cend() && found->isEmpty())
        return kWholeMark;
    QString timeless = withoutTimes(piece, seen, !allTimes, hadRunning); // moved out when there is no noise
    if (found == noise.cend())
        return timeless;
    // Token numbers count the text after its running times were marked, so a clock is one token
    // however it is written. LearnNoise numbers tokens the same way. Joining with single blanks
    // also hides differences in spacing, and the range check covers a piece that now has fewer
    // tokens.
    QStringList tokens = tokensOf(timeless);
    for (const int i : *found) {
        if (i >= 0 && i < tokens.size())
            tokens[i] = kTokenMark;
    }
    return tokens.join(u' ');
}

// The list a place belongs to: its path without the numbers of its steps.
QString listOf(const QString& place)
{
    // "x[2]y[5]" becomes "xy", brackets included, so entries of one list share a key whatever
    // their position.
    QString list;
    list.reserve(place.size());
    bool inNumber = false;
    for (const QChar c : place) {
        if (c == u'[')
            inNumber = true;
        else if (c == u']')
            inNumber = false;
        else if (!inNumber)
            list += c;
    }
    return list;
}

quint32 digestOf(const QString& value)
{
    // The first four bytes of the hash, highest first. These digests are kept in KeptText::recent,
    // so another hash or byte order here would stop the kept ones from matching.
    const QByteArray hash = QCryptographicHash::hash(value.toUtf8(), QCryptographicHash::Md5);
    return quint32(uchar(hash[0])) << 24 | quint32(uchar(hash[1])) << 16 | quint32(uchar(hash[2])) << 8 |
           quint32(uchar(hash[3]));
}

// A piece left unmatched: its index in its own version's pieces, and its compared value, from
// which CompareText makes the digest it looks up.
struct Piece {
    int index;
    QString value;
};

// The pieces of `a` and `b` that the other does not hold in the same list, whatever the order:
// for each side, by place.
struct Leftovers {
    std::multimap<QString, Piece> a;
    std::multimap<QString, Piece> b;
};

Leftovers leftoversOf(const TextVersion& a, const TextVersion& b, const QHash<QString, QList<int>>& noise)
{
    // list -> value -> the pieces of a (positive count) and b (negative) holding it
    std::map<QString, std::map<QString, std::pair<QList<int>, QList<int>>>> lists;
    for (int i = 0; i < a.pieces.size(); ++i) {
        // value() gives an empty place if the list of places is the shorter one, and the reference
        // keeps the returned temporary alive.
        const QString& place = a.places.value(i);
        lists[listOf(place)][comparedValue(a.pieces[i], place, a.seen, noise)].first << i;
    }
    for (int i = 0; i < b.pieces.size(); ++i) {
        const QString& place = b.places.value(i);
        lists[listOf(place)][comparedValue(b.pieces[i], place, b.seen, noise)].second << i;
    }
    Leftovers left;
    for (auto& [list, values] : lists) {
        for (auto& [value, sides] : values) {
            auto& [inA, inB] = sides;
            // Equal values cancel one for one, so repeats count: with X X Y in `a` and X Y Y in
            // `b`, the second X and the second Y are left over. The earlier indexes are the ones
            // cancelled.
            const qsizetype common = std::min(inA.size(), inB.size());
            for (qsizetype k = common; k < inA.size(); ++k)
                left.a.emplace(a.places.value(inA[k]), Piece{inA[k], value});
            for (qsizetype k = common; k < inB.size(); ++k)
                left.b.emplace(b.places.value(inB[k]), Piece{inB[k], value});
        }
    }
    return left;
}

QList<int> sortedIndexes(const std::multimap<QString, Piece>& pieces)
{
    QList<int> indexes;
    for (const auto& [place, piece] : pieces)
        indexes << piece.index;
    // The map is ordered by place as a string, where "[10]" comes before "[2]", so page order has
    // to be restored by index.
    std::sort(indexes.begin(), indexes.end());
    return indexes;
}

} // namespace

// "v2.1 円" gives "v2", ".", "1" and "円". Starts and lengths count UTF-16 units of `piece`. The
// noise numbers index this list, so splitting differently would make kept numbers point at other
// tokens.
QList<TextSpan> TokenSpans(const QString& piece)
{
    QList<TextSpan> spans;
    qsizetype i = 0;
    while (i < piece.size()) {
        const QChar c = piece[i];
        if (c.isSpace()) {
            ++i;
            continue;
        }
        const qsizetype start = i;
        if (isAsciiWordChar(c)) {
            while (i < piece.size() && isAsciiWordChar(piece[i]))
                ++i;
        } else if (c.isDigit()) {
            while (i < piece.size() && piece[i].isDigit() && !isAsciiWordChar(piece[i]))
                ++i;
        } else {
            // Both halves of a surrogate pair stay in one token, so replacing a token never leaves
            // half a character behind.
            i += c.isHighSurrogate() && i + 1 < piece.size() ? 2 : 1;
        }
        spans.append({start, i - start});
    }
    return spans;
}

TextVersion TextVersion::Of(const PageText& page, qint64 seen)
{
    TextVersion version;
    version.text = page.text;
    version.pieces = page.pieces;
    version.places = page.places;
    // Text is compared by its pieces alone, so the digest is kept only for a body that is no text.
    version.digest = page.text ? QByteArray() : page.bytesDigest;
    version.seen = seen;
    return version;
}

// Text whose pieces are all empty tells nothing. For bytes, the digest is compared with lower-case
// hexadecimal text, so it must be kept in that form.
bool TextVersion::tells() const
{
    // SHA-256 of no bytes at all.
    static const QByteArray kNothing = "e3b0c44298fc1c149afbf4c8996fb92427ae41e4649b934ca495991b7852b855";
    return text ? length() > 0 : !digest.isEmpty() && digest != kNothing;
}

// Counts UTF-16 units, so a character outside the basic plane counts as two.
qsizetype TextVersion::length() const
{
    qsizetype n = 0;
    for (const QString& piece : pieces)
        n += piece.size();
    return n;
}

QString WithoutRunningTimes(const QString& piece, qint64 seen, bool* hadRunning)
{
    return withoutTimes(piece, seen, true, hadRunning);
}

TextDifference CompareText(const KeptText& kept, const TextVersion& now)
{
    const TextVersion& before = kept.current;
    TextDifference difference;
    // Without text on both sides there is nothing to match piece by piece: either the versions are
    // the same or every piece of both is reported.
    if (!before.text || !now.text) {
        if (before.text != now.text || before.digest != now.digest) {
            for (int i = 0; i < now.pieces.size(); ++i)
                difference.added << i;
            for (int i = 0; i < before.pieces.size(); ++i)
                difference.removed << i;
            // The versions differ but neither has pieces, so one entry is added to make any()
            // true. Index 0 then names no existing piece, and a caller must check it before using
            // it.
            if (!difference.any())
                difference.added << 0; // two bodies of bytes that differ
        }
        return difference;
    }
    Leftovers left = leftoversOf(before, now, kept.noise);
    // Each new leftover is excused at most once, and excusing it also takes an old leftover of the
    // same place, if there is one, so that this is not reported as removed.
    for (auto n = left.b.begin(); n != left.b.end();) {
        const QString& place = n->first;
        const QString& newPiece = now.pieces[n->second.index];
        // The same place showing a time of day in both, one of them a clock: the clock moved on.
        bool matched = false;
        const auto [from, to] = left.a.equal_range(place);
        for (auto o = from; o != to; ++o) {
            bool running = false;
            // Here every time of day is marked, not just clocks. "Updated 12:03" answered at 12:04
            // and again at 13:00 differs at first, as only the old time was a clock; with all
            // times marked both are equal. If neither load showed a running time, `running` stays
            // false and a changed time remains a difference.
            const QString oldAll =
                comparedValue(before.pieces[o->second.index], place, before.seen, kept.noise, true, &running);
            const QString newAll = comparedValue(newPiece, place, now.seen, kept.noise, true, &running);
            if (running && oldAll == newAll) {
                left.a.erase(o);
                matched = true;
                break;
            }
        }
        // A value the place had lately: a banner that rotates.
        if (!matched && kept.recent.value(place).contains(digestOf(n->second.value))) {
            const auto old = left.a.find(place);
            if (old != left.a.end())
                left.a.erase(old);
            matched = true;
        }
        n = matched ? left.b.erase(n) : std::next(n);
    }
    difference.added = sortedIndexes(left.b);
    difference.removed = sortedIndexes(left.a);
    return difference;
}

void LearnNoise(KeptText& kept, const TextVersion& first, const TextVersion& second)
{
    if (!first.text || !second.text)
        return;
    // Noise already known is marked on both sides, so only differences it does not cover come out
    // here.
    const Leftovers left = leftoversOf(first, second, kept.noise);
    auto learn = [&kept](const QString& place, const QList<int>& tokens) {
        auto found = kept.noise.find(place);
        if (found == kept.noise.end()) {
            // The limit stops new places only; those already known can still gain tokens.
            if (kept.noise.size() >= kMostNoisyPlaces)
                return;
            kept.noise.insert(place, tokens);
            return;
        }
        if (found->isEmpty())
            return; // the whole piece already
        // Knowledge only widens: tokens are added to tokens, an empty list turns the place into
        // noise as a whole, and nothing narrows it again.
        if (tokens.isEmpty()) {
            found->clear();
            return;
        }
        for (const int t : tokens) {
            if (!found->contains(t))
                found->append(t);
        }
        std::sort(found->begin(), found->end());
    };
    for (const auto& [place, piece] : left.b) {
        const auto old = left.a.find(place);
        // Tokens can be compared only when exactly one old and one new piece stand at the place;
        // otherwise it is unclear which belong together, and the whole place becomes noise.
        if (old == left.a.end() || left.a.count(place) != 1 || left.b.count(place) != 1) {
            learn(place, {});
            continue;
        }
        const QStringList a = tokensOf(withoutTimes(first.pieces[old->second.index], first.seen, true, nullptr));
        const QStringList b = tokensOf(withoutTimes(second.pieces[piece.index], second.seen, true, nullptr));
        // With different token counts the numbers no longer line up, so no single token can be
        // named.
        if (a.size() != b.size()) {
            learn(place, {});
            continue;
        }
        // Of 6 tokens, 3 differing are learned one by one (6 > 6 fails), while 4 make the whole
        // piece noise (8 > 6). None differing means that only the spacing changed, which also
        // counts as the whole piece.
        QList<int> differing;
        for (int t = 0; t < a.size(); ++t) {
            if (a[t] != b[t])
                differing << t;
        }
        // A piece most of which changes is noise as a whole: its length may change too.
        learn(place, differing.isEmpty() || differing.size() * 2 > a.size() ? QList<int>{} : differing);
    }
    // Places left over in the first load alone, such as a piece that was gone from the second, are
    // noise as a whole.
    for (const auto& [place, piece] : left.a) {
        if (!left.b.count(place))
            learn(place, {});
    }
}

void SharePlaces(TextVersion& version, const TextVersion& with)
{
    // The strings are equal, so no place changes its text; assigning the one from the set makes
    // both versions share its buffer through Qt's implicit sharing.
    QSet<QString> known(with.places.cbegin(), with.places.cend());
    for (QString& place : version.places) {
        const auto found = known.constFind(place);
        if (found != known.cend())
            place = *found;
    }
}

void TakeVersion(KeptText& kept, const TextVersion& now, bool changed)
{
    const TextVersion& before = kept.current;
    if (before.text && now.text) {
        // Both versions are valued with the same noise, so only a real change of a place's value
        // is recorded below. If a place occurs twice in `now`, its last piece counts.
        QHash<QString, QString> newValues;
        for (int i = 0; i < now.pieces.size(); ++i)
            newValues.insert(now.places.value(i),
                             comparedValue(now.pieces[i], now.places.value(i), now.seen, kept.noise));
        for (int i = 0; i < before.pieces.size(); ++i) {
            const QString& place = before.places.value(i);
            const QString value = comparedValue(before.pieces[i], place, before.seen, kept.noise);
            // A place that is noise as a whole has no value worth remembering. A place missing
            // from `now` yields an empty string here, so its old text is still recorded.
            if (value == kWholeMark || newValues.value(place) == value)
                continue;
            auto found = kept.recent.find(place);
            if (found == kept.recent.end()) {
                if (kept.recent.size() >= kMostNoisyPlaces)
                    continue;
                found = kept.recent.insert(place, {});
            }
            // Newest first and without repeats: A B C D becomes C A B D when C is given up again,
            // and E A B C when E is, dropping the oldest.
            const quint32 digest = digestOf(value);
            found->removeAll(digest);
            found->prepend(digest);
            while (found->size() > kRecentValues)
                found->removeLast();
        }
    }
    // Without a change the previous version stays, so it still shows the text before the last
    // change. The current one is replaced either way, which keeps its clocks and answer time up to
    // date.
    if (changed)
        kept.previous = kept.current;
    kept.current = now;
    SharePlaces(kept.current, kept.previous);
}

} // namespace koushin
