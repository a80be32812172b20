#include "check/Verdict.h"

#include "check/Address.h"
#include "check/FailureWords.h"
#include "check/LastModified.h"
#include "core/Error.h"

#include <QUrl>

#include <algorithm>

namespace koushin {

namespace {

using Clock = std::chrono::system_clock;

qint64 secondsOf(Clock::time_point when)
{
    return std::chrono::duration_cast<std::chrono::seconds>(when.time_since_epoch()).count();
}

std::optional<long long> secondsOfDisplay(const QString& time)
{
    return SecondsOfDisplayTime(time.toStdString());
}

// Seconds since 1970 of an HTTP date as the server sent it.
std::optional<long long> secondsOfHttpDate(const QString& value)
{
    const std::optional<std::string> display = DisplayTimeOfHttpDate(value.toStdString());
    if (!display)
        return std::nullopt;
    const std::optional<long long> japan = SecondsOfDisplayTime(*display);
    return japan ? std::optional<long long>(*japan - 9 * 3600) : std::nullopt;
}

QString displayTimeOf(qint64 seconds)
{
    return QString::fromStdString(DisplayTimeOf(Clock::time_point(std::chrono::seconds(seconds))));
}

// The time of a new version: when it was seen, but always after the version before it, so that two
// versions seen within one second (or by a server whose clock went back) still differ.
QString laterThan(const QString& seen, const QString& before)
{
    const std::optional<long long> a = secondsOfDisplay(seen);
    const std::optional<long long> b = secondsOfDisplay(before);
    if (!a || !b || *a > *b)
        return seen;
    return displayTimeOf(*b + 1 - 9 * 3600);
}

std::vector<std::string> stdStringsOf(const QStringList& values)
{
    std::vector<std::string> strings;
    for (const QString& value : values)
        strings.push_back(value.toStdString());
    return strings;
}

// The answer's status line, as a message can show it: one line, printable, not overly long.
QString shownStatus(const AnswerHead& head)
{
    QString status = QString::fromUtf8(head.statusLine).simplified();
    for (QChar& c : status) {
        if (!c.isPrint())
            c = u'?';
    }
    constexpr int kLongest = 120;
    return status.size() > kLongest ? status.left(kLongest) + QStringLiteral("…") : status;
}

// What one check reads and decides for one page.
class Judgement {
public:
    Judgement(const PageAtCheck& page, const PageAnswer& answer, const QList<PageAnswer>& again)
        : page_(page), answer_(answer), again_(again), head_(answer.head)
    {
        if (page.kept)
            before_ = *page.kept;
        verdict_.record = before_;
        verdict_.record.http2 = answer.multiplexed;
    }

    Verdict judge();

private:
    Verdict failed(const QString& why, bool withStatus = true)
    {
        const QString status = shownStatus(head_);
        verdict_.kind = Verdict::Kind::Failure;
        verdict_.failure = shownAddress(page_.address) + QStringLiteral(" の応答") +
                           (status.isEmpty() || !withStatus ? QString() : QStringLiteral(" 「%1」").arg(status)) +
                           QStringLiteral(": ") + why;
        return verdict_;
    }
    Verdict version(const QString& time)
    {
        verdict_.kind = Verdict::Kind::Version;
        verdict_.time = time;
        verdict_.record.time = time;
        return verdict_;
    }
    bool seenBefore() const { return page_.kept && !before_.time.isEmpty(); }
    // A kept text that says something: an empty one cannot tell a change.
    bool textKept() const { return seenBefore() && before_.text.current.tells(); }
    // The version's time for a page seen before, else the row's, else when this answer came.
    QString keptOrAdopted() const
    {
        if (!before_.time.isEmpty())
            return before_.time;
        return !page_.rowTime.isEmpty() ? page_.rowTime : seenNow();
    }
    QString seenNow() const { return QString::fromStdString(AnswerTime(head_.date, page_.now)); }
    qint64 seenSeconds() const
    {
        const std::optional<long long> seen = secondsOfDisplay(seenNow());
        return seen ? *seen - 9 * 3600 : secondsOf(page_.now);
    }
    TextVersion textOf(const PageAnswer& answer) const { return TextVersion::Of(answer.text, seenSeconds()); }

    std::optional<Verdict> redirectedAway();
    std::optional<Verdict> noPage(const TextVersion& text);
    void rememberValidators();
    Verdict ownLastModified();
    Verdict byText();
    // The text against the kept one: nothing when it is the same version, else whether a second
    // load is wanted (LoadAgain) or the text changed (Version, with `changedTime`).
    std::optional<Verdict> textChange(const TextVersion& text, const QString& changedTime);

    const PageAtCheck& page_;
    const PageAnswer& answer_;
    const QList<PageAnswer>& again_;
    // Learns what differs between this answer's text and each later load's.
    // The loads after the first that a change needs before it is told. A small change is loaded once
    // more: a value drawn at random seldom shows three times running. One at a place that changed
    // lately is loaded twice more: a banner that rotates among more values than were seen yet.
    static qsizetype confirmingLoads(const KeptText& kept, const TextVersion& text, const TextDifference& difference)
    {
        if (difference.added.size() + difference.removed.size() > kFewChangedPieces)
            return 1;
        const auto changedLately = [&kept](const QString& place) { return kept.recent.contains(place); };
        const bool lately = std::any_of(difference.added.cbegin(), difference.added.cend(),
                                        [&](int i) { return changedLately(text.places.value(i)); }) ||
                            std::any_of(difference.removed.cbegin(), difference.removed.cend(),
                                        [&](int i) { return changedLately(kept.current.places.value(i)); });
        return lately ? 3 : 2;
    }
    void learnFromLoads(KeptText& kept, const TextVersion& text) const
    {
        for (const PageAnswer& load : again_) {
            if (load.answered && load.head.success() && load.bodyRead)
                LearnNoise(kept, text, textOf(load));
        }
    }
    const AnswerHead& head_;
    PageRecord before_;
    Verdict verdict_;
};

Verdict Judgement::judge()
{
    if (!answer_.answered) {
        verdict_.kind = Verdict::Kind::Failure;
        verdict_.failure = answer_.error;
        return verdict_;
    }
    if (!head_.complete) {
        // A block cut short still tells, when its Last-Modified came in whole.
        try {
            const QString time = QString::fromStdString(ConvertLastModified(head_.lines));
            verdict_.record.how = FoundBy::Server;
            return version(time);
        } catch (const Error& e) {
            return failed(QString::fromStdString(FailureText(FailureKind::CutShort, e.what())));
        }
    }
    if (std::optional<Verdict> away = redirectedAway())
        return *away;
    if (head_.status == 304) {
        // RFC 9110, section 15.4.5: a 304 may renew what the validators are.
        PutRecent(verdict_.record.etags, QString::fromStdString(head_.etag));
        PutRecent(verdict_.record.lastModifieds, QString::fromStdString(head_.lastModified));
        return version(keptOrAdopted());
    }
    if (head_.lastModifiedKind == LastModifiedKind::Own)
        return ownLastModified();
    if (head_.lastModifiedKind == LastModifiedKind::Unreadable) {
        try {
            ConvertLastModified(head_.lines);
        } catch (const Error& e) {
            return failed(QString::fromUtf8(e.what()));
        }
    }
    if (!head_.success())
        return failed(QStringLiteral("ｻｰﾊﾞｰがﾍﾟｰｼﾞを返しませんでした (%1)").arg(shownStatus(head_)), false);
    return byText();
}

std::optional<Verdict> Judgement::redirectedAway()
{
    const QString& final = answer_.finalAddress;
    if (final.isEmpty() || final == page_.address)
        return std::nullopt;
    if (IsSignInAddress(final) && !IsSignInAddress(page_.address))
        return failed(QStringLiteral("ﾛｸﾞｲﾝﾍﾟｰｼﾞ %1 へ転送されました").arg(shownAddress(final)), false);
    // Only a page that led elsewhere before may do so now: one that always led there is that page.
    const QString before = !before_.finalAddress.isEmpty() ? before_.finalAddress : page_.address;
    if (page_.kept && SiteOf(final) != SiteOf(before))
        return failed(QStringLiteral("別のｻｲﾄ %1 へ転送されました").arg(shownAddress(final)), false);
    verdict_.record.finalAddress = final;
    return std::nullopt;
}

void Judgement::rememberValidators()
{
    PutRecent(verdict_.record.etags, QString::fromStdString(head_.etag));
    PutRecent(verdict_.record.lastModifieds, QString::fromStdString(head_.lastModified));
    if (head_.success())
        verdict_.record.lastFull = displayTimeOf(secondsOf(page_.now));
    if (answer_.finalAddress.isEmpty())
        verdict_.record.finalAddress.clear();
}

std::optional<Verdict> Judgement::noPage(const TextVersion& text)
{
    const TextVersion& kept = before_.text.current;
    if (!textKept() || !kept.text || !text.text || kept.length() == 0)
        return std::nullopt;
    const qsizetype now = text.length();
    if (now > 0 && (now >= kNoPageLength || now * 10 >= kept.length()))
        return std::nullopt;
    return failed(
        QStringLiteral("ﾍﾟｰｼﾞの中身がありませんでした (前回 %1 文字、今回 %2 文字)").arg(kept.length()).arg(now),
        false);
}

std::optional<Verdict> Judgement::textChange(const TextVersion& text, const QString& changedTime)
{
    KeptText& kept = verdict_.record.text;
    if (!CompareText(kept, text).any()) {
        TakeVersion(kept, text, false);
        return std::nullopt;
    }
    if (again_.isEmpty()) {
        verdict_.kind = Verdict::Kind::LoadAgain;
        return verdict_;
    }
    // What differs between loads a moment apart changes by itself.
    learnFromLoads(kept, text);
    const TextDifference difference = CompareText(kept, text);
    if (!difference.any()) {
        TakeVersion(kept, text, false);
        return std::nullopt;
    }
    if (again_.size() < confirmingLoads(kept, text, difference)) {
        verdict_.kind = Verdict::Kind::LoadAgain;
        return verdict_;
    }
    TakeVersion(kept, text, true);
    verdict_.record.previousTime = before_.time; // the version now kept as the one before
    verdict_.record.how = FoundBy::Text;
    return version(changedTime);
}

Verdict Judgement::ownLastModified()
{
    const QString own = QString::fromStdString(head_.lastModifiedTime);
    const QString field = QString::fromStdString(head_.lastModified);
    PageRecord& after = verdict_.record;
    after.how = FoundBy::Server;
    if (!seenBefore()) {
        // A page changed within a second of a check looks stamped then and is watched by its text,
        // its version's time that of the answer. Without a record (the memory lost), that time may be
        // a second after the Last-Modified seen now: the row keeps it.
        QString time = own;
        const std::optional<long long> server = secondsOfDisplay(own);
        const std::optional<long long> row = secondsOfDisplay(page_.rowTime);
        if (!page_.kept && server && row && *row >= *server && *row - *server <= 1)
            time = page_.rowTime;
        rememberValidators();
        after.versionLastModified = field;
        if (answer_.bodyRead)
            TakeVersion(after.text, textOf(answer_), false);
        return version(time);
    }
    // Several copies of a page behind one address each have their own time: a time one of them gave
    // lately, or one older than the version's, is no new version.
    const std::optional<long long> version = secondsOfHttpDate(before_.versionLastModified);
    if (before_.lastModifieds.contains(field) ||
        (version && head_.lastModifiedSeconds && *head_.lastModifiedSeconds <= *version)) {
        rememberValidators();
        return this->version(before_.time);
    }
    if (answer_.bodyRead && head_.success()) {
        const TextVersion text = textOf(answer_);
        if (std::optional<Verdict> none = noPage(text))
            return *none;
        if (textKept()) {
            std::optional<Verdict> change = textChange(text, own);
            if (change && change->kind == Verdict::Kind::LoadAgain)
                return *change;
            rememberValidators();
            after.how = FoundBy::Server;
            if (!change)
                return this->version(before_.time); // its time moved, not what a reader sees
            after.versionLastModified = field;
            return this->version(own);
        }
        TakeVersion(after.text, text, false);
    }
    rememberValidators();
    after.versionLastModified = field;
    return this->version(own);
}

Verdict Judgement::byText()
{
    PageRecord& after = verdict_.record;
    const QString etag = QString::fromStdString(head_.etag);
    if (seenBefore() && !page_.askedWhole && !etag.isEmpty() && before_.etags.contains(etag)) {
        rememberValidators();
        after.how = FoundBy::Tag;
        return version(before_.time);
    }
    const TextVersion text = textOf(answer_);
    if (std::optional<Verdict> none = noPage(text))
        return *none;
    if (!textKept()) {
        // A first look at a page's text loads it twice, so that what changes by itself on every load
        // is known before the next check can mistake it for news.
        if (text.tells() && text.text && again_.isEmpty()) {
            verdict_.kind = Verdict::Kind::LoadAgain;
            return verdict_;
        }
        rememberValidators();
        TakeVersion(after.text, text, false);
        learnFromLoads(after.text, text);
        const QString field = QString::fromStdString(head_.lastModified);
        if (seenBefore() && before_.how == FoundBy::Server && !field.isEmpty() &&
            !before_.lastModifieds.contains(field)) {
            // Told by its own Last-Modified until now, which moved: a change, though this answer's
            // looks stamped.
            after.how = FoundBy::Text;
            return version(laterThan(seenNow(), before_.time));
        }
        // The version seen before, or the first look at the page: no change for that.
        if (after.how == FoundBy::Unknown || after.how == FoundBy::Server || !seenBefore())
            after.how = etag.isEmpty() ? FoundBy::Text : FoundBy::Tag;
        return version(keptOrAdopted());
    }
    std::optional<Verdict> change = textChange(text, laterThan(seenNow(), before_.time));
    if (change && change->kind == Verdict::Kind::LoadAgain)
        return *change;
    rememberValidators();
    if (change)
        return version(change->time);
    if (after.how == FoundBy::Unknown || after.how == FoundBy::Server)
        after.how = etag.isEmpty() ? FoundBy::Text : FoundBy::Tag;
    return version(before_.time);
}

} // namespace

Verdict Judge(const PageAtCheck& page, const PageAnswer& answer, const QList<PageAnswer>& again)
{
    return Judgement(page, answer, again).judge();
}

Validators ValidatorsFor(const PageRecord* kept, Clock::time_point now, int fullAnswerDays)
{
    Validators validators;
    if (!kept)
        return validators;
    validators.multiplexed = kept->http2;
    // Only a page whose version has a time can be answered "unchanged".
    if (kept->time.isEmpty())
        return validators;
    BodyRule& rule = validators.bodyRule;
    rule.textKept = kept->text.current.tells();
    rule.knownEtags = stdStringsOf(kept->etags);
    rule.knownLastModified = stdStringsOf(kept->lastModifieds);
    if (const std::optional<long long> version = secondsOfHttpDate(kept->versionLastModified))
        rule.versionLastModified = *version;
    const std::optional<long long> full = secondsOfDisplay(kept->lastFull);
    const qint64 nowJapan = secondsOf(now) + 9 * 3600;
    if (!full || nowJapan - *full > qint64(fullAnswerDays) * 86400) {
        validators.whole = full.has_value();
        if (validators.whole)
            rule.knownEtags.clear();
        return validators;
    }
    validators.etags = kept->etags;
    // The newest time: every copy whose own is not newer answers 304 to it.
    std::optional<long long> newest;
    for (const QString& value : kept->lastModifieds) {
        const std::optional<long long> at = secondsOfHttpDate(value);
        if (at && (!newest || *at > *newest)) {
            newest = at;
            validators.lastModified = value;
        }
    }
    return validators;
}

bool IsSignInAddress(const QString& address)
{
    const QUrl url(address);
    const QString where = (url.path() + u'?' + url.query()).toLower();
    static const QStringList words = {
        QStringLiteral("login"),   QStringLiteral("log-in"),  QStringLiteral("log_in"), QStringLiteral("signin"),
        QStringLiteral("sign-in"), QStringLiteral("sign_in"), QStringLiteral("logon"),  QStringLiteral("/auth/"),
        QStringLiteral("/sso/"),   QStringLiteral("/oauth"),  QStringLiteral("/cas/"),  QStringLiteral("/session/new"),
    };
    return std::any_of(words.begin(), words.end(), [&](const QString& word) { return where.contains(word); });
}

QString SiteOf(const QString& address)
{
    const QString host = QUrl(address).host().toLower();
    QStringList labels = host.split(u'.', Qt::SkipEmptyParts);
    const bool ipAddress = host.contains(u':') || std::all_of(labels.begin(), labels.end(), [](const QString& label) {
                               return std::all_of(label.begin(), label.end(), [](QChar c) { return c.isDigit(); });
                           });
    if (ipAddress || labels.size() <= 2)
        return labels.join(u'.');
    // A two-letter country domain often has its own second level: example.co.jp, example.ne.jp.
    static const QStringList secondLevels = {
        QStringLiteral("co"), QStringLiteral("ne"),  QStringLiteral("or"),  QStringLiteral("ac"),
        QStringLiteral("go"), QStringLiteral("ed"),  QStringLiteral("gr"),  QStringLiteral("lg"),
        QStringLiteral("ad"), QStringLiteral("com"), QStringLiteral("net"), QStringLiteral("org"),
    };
    const bool countryLevel = labels.last().size() == 2 && secondLevels.contains(labels[labels.size() - 2]);
    const int keep = countryLevel ? 3 : 2;
    return labels.mid(labels.size() - keep).join(u'.');
}

} // namespace koushin
