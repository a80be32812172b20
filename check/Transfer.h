#pragma once

#include "check/Address.h"
#include "check/AnswerHead.h"
#include "check/BodyBudget.h"
#include "check/FailureWords.h"
#include "check/HeaderBlock.h"

#include <curl/curl.h>

#include <memory>
#include <string>
#include <vector>

namespace koushin {

// What one request needs besides its address.
struct TransferOptions {
    long connectMilliseconds = 5000;        // host lookup and a new connection; a kept connection needs neither
    long totalMilliseconds = 30000;         // the whole request, up to the end of its header block
    std::string certificateAuthorities;     // empty: the system's store
    CURLSH* share = nullptr;                // the connection cache (with DNS and TLS sessions) the request draws on
    std::vector<std::string> requestFields; // extra request header lines, "Name: value"
    BodyRule bodyRule;                      // what tells whether the answer's body is needed
    bool freshConnection = false;           // never on a connection made before
    BodyBudget* budget = nullptr;           // what a body read for the page's text is held under; none: no limit
    HostKey server;                         // the server asked, for the budget
};

// How one request ended.
struct TransferResult {
    enum class Kind { Answer, Redirect, Failure };
    Kind kind = Kind::Failure;
    std::string header; // the block received, complete or cut short
    std::string reason; // for a failure: why, in the user's words, without the address
    std::string target; // for a redirect: the absolute address to ask next, prepared for the wire
    HostKey targetServer;
    std::string body;     // for an answer whose page is read by its body (see BodyWanted), decoded
    bool bodyCut = false; // the body went on past kMaxBodyBytes, which were kept
    FailureKind failureKind = FailureKind::Other;
    // For a failure: the request went out on a connection made before it, which the server ended
    // before it answered any of it, so that asking again on a new one is safe.
    bool unanswered = false;
    bool bodyRead = false; // for an answer: `body` is its body, read for the page's text
};

// One GET on a libcurl easy handle (HTTP/2 where the server offers it over TLS, HTTP/1.1 elsewhere).
// An answer whose header tells whether the page changed (its own Last-Modified, the ETag kept, a 304,
// an error status) is settled as soon as its header block is complete, and what happens to its body
// then serves only the connection, which the pool keeps for the server's next request: on HTTP/2 the
// stream is reset at once; on HTTP/1.1 a small body of known length is read and dropped, so the
// connection can take the next request, and any other ends the transfer, closing the connection.
// Any other answer's body is read, up to kMaxBodyBytes, for the page's text.
// Redirects are not followed here: a 3xx answer comes back as a Redirect, so the caller can schedule
// the next request like any other and check its scheme first.
class Transfer {
public:
    Transfer(const std::string& url, const TransferOptions& options);
    ~Transfer();
    Transfer(const Transfer&) = delete;
    Transfer& operator=(const Transfer&) = delete;

    CURL* handle() const { return easy_; }

    // Whether the answer is settled while libcurl still reads the rest of a small body.
    bool settledEarly() const;
    // Whether the answer came over a connection that carries several requests at once (HTTP/2).
    bool multiplexed() const;
    // Whether any of the answer has come: until then the request only waits, for a connection or the server.
    bool heardFromServer() const;
    // Whether the request went out on its connection.
    bool requestSent() const;
    // The answer: once settledEarly(), or once libcurl reports the transfer done with `result`.
    TransferResult finish(CURLcode result);
    // Goes on reading a body that waited for the budget; it waits again if the bytes still do not fit.
    void resume();
    // What the body finish() handed over holds of the budget, until the client is done with it.
    HeldBody takeHeld();

    // The most body read and dropped to keep a connection; a longer one closes it instead.
    static constexpr long long kMaxDroppedBody = 64LL * 1024;
    // How long the rest of such a body may take before the connection is given up.
    static constexpr long kDropMilliseconds = 2000;
    // The most of a page's body read for its text; the rest is not waited for.
    static constexpr std::size_t kMaxBodyBytes = std::size_t{4} * 1024 * 1024;

    struct Hop; // what libcurl's callbacks see

private:
    std::unique_ptr<Hop> hop_;
    CURL* easy_ = nullptr;
};

// Sets up libcurl for the whole process, once, before any thread of ours uses it.
void initCurlOnce();

} // namespace koushin
