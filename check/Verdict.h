#pragma once

#include "check/AnswerHead.h"
#include "check/PageMemory.h"
#include "check/PageText.h"
#include "check/Validators.h"

#include <QString>

#include <chrono>

namespace koushin {

// One answer for a page, as the verdict reads it.
struct PageAnswer {
    bool answered = false;
    QString error; // for a failure, in the user's words
    AnswerHead head;
    bool bodyRead = false; // `text` holds the body's text
    PageText text;
    QString finalAddress; // where the answer came from after redirects; empty: the address asked
    bool multiplexed = false;
};

// The page a verdict is about, beside its answer.
struct PageAtCheck {
    QString address;                  // its update address, as the list holds it
    const PageRecord* kept = nullptr; // what earlier checks learned of it; none when never seen
    QString rowTime;                  // its row's time, which a page without a record takes
    std::chrono::system_clock::time_point now;
    bool askedWhole = false; // asked without validators for its old whole answer (Validators::whole)
};

struct Verdict {
    enum class Kind {
        Failure,  // the page could not be had, or what came is no page
        Version,  // the page's version is known: `time`, new or not
        LoadAgain // the text changed: a second load tells a change from what changes on every load
    };
    Kind kind = Kind::Version;
    QString failure;   // for Failure: the address and what went wrong
    QString time;      // for Version: the time of the page's version, for its row
    PageRecord record; // for Version: what to keep of the page
};

// The whole rule of a check, in order: a failed fetch; a header cut short; a redirect to a login
// page or to another site; 304; the page's own Last-Modified (the same as one of its recent answers,
// or older than its version's, is no new version; a moved one whose text is the kept one neither);
// an unreadable Last-Modified; an error status; an ETag of a recent answer; an empty page where text
// was kept; then the text, piece by piece, with its noise. `again` holds the loads LoadAgain
// asked for.
Verdict Judge(const PageAtCheck& page, const PageAnswer& answer, const QList<PageAnswer>& again = {});

// A change of at most this many pieces that two loads agree on is loaded a third time: a value drawn
// at random (a rotating banner) seldom shows three times running.
inline constexpr qsizetype kFewChangedPieces = 2;

// What the page's next request sends: every recent ETag and the newest Last-Modified, unless its
// last whole answer is older than `fullAnswerDays` (a server that answers 304 to everything cannot
// hide a change for good); and what tells the transfer whether its body is needed.
Validators ValidatorsFor(const PageRecord* kept, std::chrono::system_clock::time_point now, int fullAnswerDays);

// A page whose body had less than this much text, where the version kept had more, is no page.
inline constexpr qsizetype kNoPageLength = 64;

// How many days a page is answered 304 before it is asked once without validators, by default.
inline constexpr int kDefaultFullAnswerDays = 7;

// Whether `address` looks like a page asking the user to sign in.
bool IsSignInAddress(const QString& address);

// The site an address belongs to: its host without "www." and below the registered name.
QString SiteOf(const QString& address);

} // namespace koushin
