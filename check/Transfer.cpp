#include "check/Transfer.h"

#include "check/ChangeSignal.h"
#include "check/FailureWords.h"
#include "check/LastModified.h"
#include "check/SystemTrust.h"
#include "core/Error.h"

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <mutex>
#include <optional>
#include <string_view>
#include <vector>

namespace koushin {

namespace {

// The most header one answer may send, 1xx blocks included, so that a server streaming header lines
// without end is stopped by size and not only by the deadline.
constexpr std::size_t kMaxHeaderBytes = std::size_t{300} * 1024;

const char* const kUserAgent = "koushin/" KOUSHIN_VERSION;

template <typename Value>
void set(CURL* easy, CURLoption option, Value value)
{
    // A refused option must not pass unnoticed: some of them keep file: and the like away.
    if (const CURLcode result = curl_easy_setopt(easy, option, value); result != CURLE_OK)
        throw Error(std::string("libcurl の設定に失敗しました: ") + curl_easy_strerror(result));
}

} // namespace

struct Transfer::Hop {
    CURL* easy = nullptr;
    HeaderBlock block;
    bool headerDone = false; // libcurl is past the final header block: what comes now is body
    bool tooLarge = false;
    std::optional<TransferResult> settled; // the answer, once its final block was in
    bool multiplexed = false;
    bool dropping = false; // reading the rest of a small body, for the connection's sake only
    bool reading = false;  // reading the body for the page's text
    bool bodyCut = false;
    std::string body;
    BodyRule bodyRule;
    curl_slist* fields = nullptr;
    std::chrono::steady_clock::time_point dropUntil;
    char error[CURL_ERROR_SIZE] = {};
    BodyBudget* budget = nullptr;
    HostKey server;
    std::optional<std::uint64_t> reader; // while the body is read under the budget
    bool paused = false;                 // the body waits for the budget
    HeldBody held;                       // the body's bytes once handed over

    // Takes what the body holds off the budget, as bytes handed on.
    HeldBody handOn()
    {
        if (!reader)
            return {};
        return {budget, budget->leave(*std::exchange(reader, std::nullopt))};
    }
};

namespace {

// A failure in the user's words, libcurl's own (its error buffer, or the code's general text when it
// left that empty) kept after them.
CurlFailure curlFailure(CURLcode result, CURL* easy, const Transfer::Hop& hop)
{
    CurlFailure failure;
    failure.code = result;
    failure.headerDone = hop.headerDone;
    curl_easy_getinfo(easy, CURLINFO_OS_ERRNO, &failure.osErrno);
    curl_easy_getinfo(easy, CURLINFO_SSL_VERIFYRESULT, &failure.verifyResult);
    // Either time stays 0 until its step is done; for https the connect time waits for the handshake.
    // A kept connection was up before the request: it made none.
    curl_off_t connect = 0;
    curl_off_t handshake = 0;
    long connects = 0;
    curl_easy_getinfo(easy, CURLINFO_CONNECT_TIME_T, &connect);
    curl_easy_getinfo(easy, CURLINFO_APPCONNECT_TIME_T, &handshake);
    curl_easy_getinfo(easy, CURLINFO_NUM_CONNECTS, &connects);
    curl_off_t sent = 0;
    curl_easy_getinfo(easy, CURLINFO_REQUEST_SIZE, &sent);
    failure.connected = connect > 0 || handshake > 0 || (connects == 0 && sent > 0);
    return failure;
}

// Codes of a connection the server ended (FIN, RST, GOAWAY, REFUSED_STREAM) or that broke.
bool connectionEnded(CURLcode code)
{
    switch (code) {
    case CURLE_GOT_NOTHING:
    case CURLE_RECV_ERROR:
    case CURLE_SEND_ERROR:
    case CURLE_HTTP2:
    case CURLE_HTTP2_STREAM:
    case CURLE_PARTIAL_FILE:
        return true;
    default:
        return false;
    }
}

// A failure in the user's words, libcurl's own (its error buffer, or the code's general text when it
// left that empty) kept after them.
TransferResult failureOf(CURLcode result, CURL* easy, const Transfer::Hop& hop)
{
    const CurlFailure failure = curlFailure(result, easy, hop);
    const std::string words = hop.error[0] != '\0' ? std::string(hop.error) : curl_easy_strerror(result);
    FailureKind kind = KindOf(failure);
    // libcurl 7.88 keeps an HTTP/2 header block to itself until it is whole, and gives up on one over
    // its own limit (far below ours) as a failed nghttp2 callback, before any line reaches us.
    if (!hop.headerDone && hop.block.totalBytes() == 0 && words.find("returned -902") != std::string::npos)
        kind = FailureKind::HeaderBlockTooLarge;
    TransferResult answer = {
        TransferResult::Kind::Failure, hop.block.text(), FailureText(kind, words), {}, {}, {}, false};
    answer.failureKind = kind;
    // Only on a connection made before it: a server that ends its own new connection unanswered
    // would do the same again.
    long connects = 0;
    curl_easy_getinfo(easy, CURLINFO_NUM_CONNECTS, &connects);
    answer.unanswered = connectionEnded(result) && hop.block.totalBytes() == 0 && connects == 0;
    return answer;
}

// The Location a 3xx block names; empty when the block is final. RFC 9110, section 15.4: a 3xx
// answer without a Location (or with an empty one) is final. libcurl fills in CURLINFO_REDIRECT_URL
// only for a transfer that ran to its end, and ours stop at the header, so the field is read here.
std::string locationOf(CURL* easy, const HeaderBlock& block)
{
    if (!block.complete() || block.status() < 300 || block.status() > 399)
        return {};
    curl_header* location = nullptr;
    switch (curl_easy_header(easy, "Location", 0, CURLH_HEADER, -1, &location)) {
    case CURLHE_OK:
        return TrimmedValue(location->value);
    case CURLHE_MISSING:
    case CURLHE_NOHEADERS:
        return {};
    default:
        throw Error("libcurl から Location を読めません");
    }
}

// RFC 9110, section 10.2.2: Location holds a URI reference, perhaps relative to the address asked
// for (RFC 3986, section 5). Empty when the reference is no address at all.
std::string resolve(CURL* easy, const std::string& reference)
{
    char* base = nullptr;
    if (curl_easy_getinfo(easy, CURLINFO_EFFECTIVE_URL, &base) != CURLE_OK || !base)
        return {};
    CURLU* url = curl_url();
    if (!url)
        return {};
    std::string target;
    char* full = nullptr;
    if (curl_url_set(url, CURLUPART_URL, base, 0) == CURLUE_OK &&
        curl_url_set(url, CURLUPART_URL, reference.c_str(), CURLU_NON_SUPPORT_SCHEME) == CURLUE_OK &&
        curl_url_get(url, CURLUPART_URL, &full, 0) == CURLUE_OK)
        target = full;
    curl_free(full);
    curl_url_cleanup(url);
    return target;
}

// Whether an address names http or https; one without a scheme counts as http. Sets `schemeFound`
// to the scheme, in lower case, or to nothing when libcurl cannot read the address at all.
bool isWebAddress(const std::string& address, std::string* schemeFound)
{
    CURLU* url = curl_url();
    if (!url)
        return false;
    std::string scheme;
    char* part = nullptr;
    const bool readable = curl_url_set(url, CURLUPART_URL, address.c_str(),
                                       CURLU_DEFAULT_SCHEME | CURLU_NON_SUPPORT_SCHEME) == CURLUE_OK &&
                          curl_url_get(url, CURLUPART_SCHEME, &part, 0) == CURLUE_OK;
    if (readable) {
        scheme = part;
        for (char& c : scheme)
            c = (c >= 'A' && c <= 'Z') ? static_cast<char>(c - 'A' + 'a') : c;
    }
    curl_free(part);
    curl_url_cleanup(url);
    if (schemeFound)
        *schemeFound = scheme;
    // An address libcurl cannot read fails later with libcurl's own words.
    return !readable || scheme == "http" || scheme == "https";
}

TransferResult failure(std::string reason, std::string header)
{
    return {TransferResult::Kind::Failure, std::move(header), std::move(reason), {}, {}, {}, false};
}

// The answer a block stands for: an answer, a redirect to follow, or a redirect that cannot be.
TransferResult interpret(CURL* easy, const HeaderBlock& block)
{
    const std::string location = locationOf(easy, block);
    if (location.empty())
        return {TransferResult::Kind::Answer, block.text(), {}, {}, {}, {}, false};
    const std::string target = resolve(easy, location);
    if (target.empty())
        return failure("リダイレクト先 " + maskPassword(location) + " はアドレスとして読めません", block.text());
    std::string scheme;
    if (!isWebAddress(target, &scheme) || scheme.empty())
        return failure(FailureText(FailureKind::RedirectNotWeb, maskPassword(target)), block.text());
    // A Location may hold what a request may not (blanks, raw UTF-8): encode it as a browser would.
    try {
        RequestAddress next = prepareRequestAddress(QString::fromUtf8(target));
        return {TransferResult::Kind::Redirect, block.text(), {}, std::move(next.url), std::move(next.host), {}, false};
    } catch (const Error& e) {
        return failure(std::string("リダイレクト先: ") + e.what(), block.text());
    }
}

// interpret() for libcurl's callbacks, which no exception may leave.
TransferResult settle(CURL* easy, const HeaderBlock& block) noexcept
{
    try {
        return interpret(easy, block);
    } catch (const std::exception& e) {
        return failure(e.what(), block.text());
    }
}

// The values of every field `name` of the final answer, in order.
std::vector<std::string> fieldValues(CURL* easy, const char* name)
{
    std::vector<std::string> values;
    for (std::size_t index = 0;; ++index) {
        curl_header* field = nullptr;
        if (curl_easy_header(easy, name, index, CURLH_HEADER, -1, &field) != CURLHE_OK)
            break;
        values.push_back(TrimmedValue(field->value));
        if (index + 1 >= field->amount)
            break;
    }
    return values;
}

// Whether the rest of the answer is a body of known length, short enough to read and drop. RFC 9110,
// section 6.4.1: a 204 or 304 answer has none; RFC 9112, section 6.3: Transfer-Encoding overrides a
// Content-Length, and a length that is not one plain number is no length to rely on.
bool smallKnownBody(CURL* easy, const HeaderBlock& block)
{
    if (block.status() == 204 || block.status() == 304)
        return true;
    if (!fieldValues(easy, "Transfer-Encoding").empty())
        return false;
    const std::vector<std::string> lengths = fieldValues(easy, "Content-Length");
    if (lengths.size() != 1 || lengths.front().empty() || lengths.front().size() > 12)
        return false;
    long long length = 0;
    for (const char c : lengths.front()) {
        if (c < '0' || c > '9')
            return false;
        length = length * 10 + (c - '0');
    }
    return length <= Transfer::kMaxDroppedBody;
}

bool onMultiplexedConnection(CURL* easy)
{
    long version = 0;
    curl_easy_getinfo(easy, CURLINFO_HTTP_VERSION, &version);
    return version >= CURL_HTTP_VERSION_2_0;
}

// libcurl hands over every answer it reads a line at a time, the 1xx interim ones too
// (RFC 9110, section 15.2), so only a complete block that is not 1xx ends the wait.
size_t onHeaderLine(char* data, size_t size, size_t count, void* user)
{
    Transfer::Hop& hop = *static_cast<Transfer::Hop*>(user);
    const std::string_view line(data, size * count);
    hop.block.feed(line);
    if (hop.block.totalBytes() > kMaxHeaderBytes) {
        hop.tooLarge = true;
        return 0; // a short count stops the transfer
    }
    if (!hop.block.complete() || hop.block.informational())
        return line.size();
    hop.headerDone = true;
    hop.multiplexed = onMultiplexedConnection(hop.easy);
    TransferResult result = settle(hop.easy, hop.block);
    if (result.kind == TransferResult::Kind::Answer && BodyWanted(AnswerHead::Read(hop.block.text()), hop.bodyRule)) {
        // Only the page's text can tell: read on.
        hop.reading = true;
        if (hop.budget)
            hop.reader = hop.budget->join(hop.server);
        return line.size();
    }
    // The header is all we want: the answer is settled here, whatever becomes of the body.
    hop.settled = std::move(result);
    // An HTTP/1.1 connection survives only when its answer is read to the end, which is worth it for a
    // short body the server is sending anyway (libcurl still closes it when the answer says so). On
    // HTTP/2 such a body is mostly on its way before a reset could stop it, and libcurl 7.88 drops a
    // connection whose only stream so far it reset: it is read too.
    if (smallKnownBody(hop.easy, hop.block)) {
        hop.dropping = true;
        hop.dropUntil = std::chrono::steady_clock::now() + std::chrono::milliseconds(Transfer::kDropMilliseconds);
        return line.size();
    }
    return 0;
}

// Room in the body for `bytes` more, the memory it grows by taken from the budget first: false when
// that does not fit now.
bool makeRoom(Transfer::Hop& hop, std::size_t bytes)
{
    const std::size_t needed = hop.body.size() + bytes;
    const std::size_t capacity = hop.body.capacity();
    if (needed <= capacity)
        return true;
    // The length the server gave, taken at once: a body waits for the budget once at most, and then
    // reads at the connection's pace, rather than stop at every step it grows by.
    curl_off_t length = 0;
    if (hop.body.empty())
        curl_easy_getinfo(hop.easy, CURLINFO_CONTENT_LENGTH_DOWNLOAD_T, &length);
    const std::size_t announced = length > 0 ? static_cast<std::size_t>(length) : 0;
    const std::size_t grown = std::min(std::max({needed, 2 * capacity, announced}), Transfer::kMaxBodyBytes);
    if (hop.reader && !hop.budget->take(*hop.reader, grown - capacity))
        return false;
    hop.body.reserve(grown);
    return true;
}

// The body is never wanted: a small one is dropped as it comes, for the connection's sake. Reached
// otherwise only when libcurl takes the rest for body without a final block (after a 101 answer):
// stop there too and hand on what came.
size_t onBody(char* data, size_t size, size_t count, void* user)
{
    Transfer::Hop& hop = *static_cast<Transfer::Hop*>(user);
    if (hop.dropping)
        return size * count;
    if (hop.reading) {
        const std::size_t room = Transfer::kMaxBodyBytes - hop.body.size();
        const std::size_t kept = std::min(size * count, room);
        if (!makeRoom(hop, kept)) {
            // libcurl hands the same bytes again once resumed.
            hop.paused = true;
            return CURL_WRITEFUNC_PAUSE;
        }
        hop.body.append(data, kept);
        if (kept == size * count)
            return size * count;
        // Enough to tell the page by; the rest is not waited for.
        hop.bodyCut = true;
        return CURL_WRITEFUNC_ERROR;
    }
    hop.headerDone = true;
    return CURL_WRITEFUNC_ERROR;
}

// A body that keeps a connection waiting longer than that costs the connection instead.
int onProgress(void* user, curl_off_t, curl_off_t, curl_off_t, curl_off_t)
{
    const Transfer::Hop& hop = *static_cast<Transfer::Hop*>(user);
    return hop.dropping && std::chrono::steady_clock::now() > hop.dropUntil ? 1 : 0;
}

} // namespace

void initCurlOnce()
{
    static std::once_flag once;
    std::call_once(once, [] {
        if (curl_global_init(CURL_GLOBAL_DEFAULT) != CURLE_OK)
            throw Error("libcurl を初期化できません");
    });
}

Transfer::Transfer(const std::string& url, const TransferOptions& options)
    : hop_(std::make_unique<Hop>()), easy_(curl_easy_init())
{
    if (!easy_)
        throw Error("libcurl を初期化できません");
    hop_->easy = easy_;
    CURL* h = easy_;
    try {
        set(h, CURLOPT_ERRORBUFFER, hop_->error);
        set(h, CURLOPT_URL, url.c_str());
        set(h, CURLOPT_DEFAULT_PROTOCOL, "http");
        set(h, CURLOPT_PROTOCOLS_STR, "http,https");
        set(h, CURLOPT_REDIR_PROTOCOLS_STR, "http,https");
        set(h, CURLOPT_FOLLOWLOCATION, 0L);
        set(h, CURLOPT_HTTPGET, 1L);
        // HTTP/2 only where TLS offers it (ALPN); cleartext stays HTTP/1.1, which every server speaks.
        set(h, CURLOPT_HTTP_VERSION, static_cast<long>(CURL_HTTP_VERSION_2TLS));
        // A request for a server whose connection is still being made waits to share it.
        set(h, CURLOPT_PIPEWAIT, 1L);
        set(h, CURLOPT_USERAGENT, kUserAgent);
        set(h, CURLOPT_NOSIGNAL, 1L); // no signals for time-outs on a worker thread
        set(h, CURLOPT_CONNECTTIMEOUT_MS, options.connectMilliseconds);
        // The answer is settled at the header's end, so this caps the header; a small body read after
        // it has a shorter limit of its own.
        set(h, CURLOPT_TIMEOUT_MS, options.totalMilliseconds);
        // A proxy's answer to CONNECT is no block of the page's.
        set(h, CURLOPT_SUPPRESS_CONNECT_HEADERS, 1L);
        if (!options.certificateAuthorities.empty()) {
            set(h, CURLOPT_CAINFO, options.certificateAuthorities.c_str());
            set(h, CURLOPT_CAPATH, static_cast<const char*>(nullptr));
        } else {
            const bool https =
                options.server.scheme.empty() ? url.starts_with("https:") : options.server.scheme == "https";
            UseSystemTrust(h, https);
        }
        // The key exchange that costs least CPU offered first, whatever the system's order; the others
        // stay for servers without it. A TLS library that takes no such list keeps its own.
        curl_easy_setopt(h, CURLOPT_SSL_EC_CURVES, "X25519:P-256:P-384:P-521");
        if (options.share)
            set(h, CURLOPT_SHARE, options.share);
        if (options.freshConnection)
            set(h, CURLOPT_FRESH_CONNECT, 1L);
        set(h, CURLOPT_HEADERFUNCTION, onHeaderLine);
        set(h, CURLOPT_HEADERDATA, hop_.get());
        set(h, CURLOPT_WRITEFUNCTION, onBody);
        set(h, CURLOPT_WRITEDATA, hop_.get());
        // Compressed where libcurl can undo it: a page read for its text costs less.
        set(h, CURLOPT_ACCEPT_ENCODING, "");
        for (const std::string& field : options.requestFields) {
            curl_slist* more = curl_slist_append(hop_->fields, field.c_str());
            if (!more)
                throw Error("libcurl の設定に失敗しました");
            hop_->fields = more;
        }
        if (hop_->fields)
            set(h, CURLOPT_HTTPHEADER, hop_->fields);
        hop_->bodyRule = options.bodyRule;
        hop_->budget = options.budget;
        hop_->server = options.server;
        set(h, CURLOPT_XFERINFOFUNCTION, onProgress);
        set(h, CURLOPT_XFERINFODATA, hop_.get());
        set(h, CURLOPT_NOPROGRESS, 0L);
    } catch (...) {
        curl_easy_cleanup(easy_);
        curl_slist_free_all(hop_->fields);
        throw;
    }
}

Transfer::~Transfer()
{
    curl_easy_cleanup(easy_);
    hop_->handOn(); // and freed: nobody took the body
    curl_slist_free_all(hop_->fields);
}

HeldBody Transfer::takeHeld()
{
    return std::move(hop_->held);
}

void Transfer::resume()
{
    if (!std::exchange(hop_->paused, false))
        return;
    if (const CURLcode result = curl_easy_pause(easy_, CURLPAUSE_CONT); result != CURLE_OK)
        hop_->paused = true; // tried again at the next change
}

bool Transfer::settledEarly() const
{
    return hop_->settled.has_value();
}

bool Transfer::multiplexed() const
{
    return hop_->multiplexed;
}

bool Transfer::heardFromServer() const
{
    return hop_->block.totalBytes() > 0 || hop_->headerDone;
}

bool Transfer::requestSent() const
{
    long sent = 0;
    curl_easy_getinfo(easy_, CURLINFO_REQUEST_SIZE, &sent);
    return sent > 0;
}

TransferResult Transfer::finish(CURLcode result)
{
    const Hop& hop = *hop_;
    if (hop.settled)
        return *hop.settled; // whatever became of the body after it
    if (hop.tooLarge)
        return failure("応答ヘッダーが大きすぎます", hop.block.text());
    if (hop.reading) {
        // A body cut short by the connection would make the page look changed.
        if (result != CURLE_OK && !(hop.bodyCut && result == CURLE_WRITE_ERROR))
            return failureOf(result, easy_, hop);
        TransferResult answer = settle(easy_, hop.block);
        answer.body = std::move(hop_->body);
        hop_->held = hop_->handOn();
        answer.bodyCut = hop.bodyCut;
        answer.bodyRead = true;
        return answer;
    }
    // Our own stop after a 101 answer comes back as a write error. A server that closes inside the
    // block ends the transfer without one: the short block is handed on.
    if (result != CURLE_OK && !(hop.headerDone && result == CURLE_WRITE_ERROR))
        return failureOf(result, easy_, hop);
    return settle(easy_, hop.block);
}

} // namespace koushin
