/*
 * Works out when a busy server may be asked again and words the failure for a page that cannot
 * wait. Retry-After is tried as a count of seconds first, then as a date; both end as one point in
 * time, from which the wait is taken.
 */
#include "check/RetryAfter.h"

#include "check/ChangeSignal.h"
#include "check/FailureWords.h"

#include <algorithm>

namespace koushin {

namespace {

// Further off than any server means: a wait of that many digits is read as this.
constexpr long long kLongestSeconds = 100LL * 365 * 86400;

std::optional<long long> delaySeconds(const std::string& value)
{
    // all_of holds for an empty range, so without the first test an empty value would mean a wait
    // of 0 seconds.
    if (value.empty() || !std::all_of(value.begin(), value.end(), [](char c) { return c >= '0' && c <= '9'; }))
        return std::nullopt;
    long long seconds = 0;
    for (const char c : value) {
        seconds = seconds * 10 + (c - '0');
        // Tested after each digit, so that a very long number stops here before it can overflow.
        if (seconds > kLongestSeconds)
            return kLongestSeconds;
    }
    return seconds;
}

} // namespace

std::optional<AskAgain> AskAgainOf(const std::vector<std::string>& headerLines,
                                   std::chrono::system_clock::time_point now)
{
    using namespace std::chrono;
    const int status = StatusOf(headerLines);
    if (status != 429 && status != 503)
        return std::nullopt;
    const std::string value = FieldValue(headerLines, "Retry-After");
    system_clock::time_point at;
    if (const std::optional<long long> seconds = delaySeconds(value)) {
        at = now + std::chrono::seconds(*seconds);
    } else {
        const std::optional<std::string> shown = DisplayTimeOfHttpDate(value);
        const std::optional<long long> japan = shown ? SecondsOfDisplayTime(*shown) : std::nullopt;
        if (!japan)
            return std::nullopt;
        // The display time is Japan's, nine hours ahead of UTC: 09:00 there is 00:00 on the system
        // clock.
        at = system_clock::time_point(std::chrono::seconds(*japan - 9 * 3600));
    }
    // A date already past gives a wait of 0, while `at` keeps the date as sent.
    return AskAgain{std::max(milliseconds(0), duration_cast<milliseconds>(at - now)), at};
}

std::string AskAgainFailure(const std::vector<std::string>& headerLines, std::chrono::system_clock::time_point at,
                            std::chrono::system_clock::time_point now)
{
    using namespace std::chrono;
    // Never a second before the time asked for.
    const std::string when = DisplayTimeOf(ceil<seconds>(std::max(at, now)));
    const std::string today = DisplayTimeOf(now);
    // The same first 11 characters mean the same day, and the text is then shown from index 12 on.
    const bool sameDay = when.compare(0, 11, today, 0, 11) == 0;
    return AskAgainText(StatusOf(headerLines), sameDay ? when.substr(12) : when,
                        headerLines.empty() ? std::string() : headerLines.front());
}

} // namespace koushin
