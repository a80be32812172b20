#include "check/HttpClient.h"

#include "check/HeaderBlock.h"

#include <QEventLoop>
#include <QMetaObject>

#include <curl/curl.h>

#include <atomic>
#include <condition_variable>
#include <functional>
#include <chrono>
#include <exception>
#include <mutex>
#include <optional>
#include <thread>

namespace koushin {

namespace {

using Clock = std::chrono::steady_clock;

constexpr int kMaxRedirects = 10;
// The most header one answer may send, 1xx blocks included, so that a server streaming header lines
// without end is stopped by size and not only by the deadline.
constexpr std::size_t kMaxHeaderBytes = 300 * 1024;
// The longest the worker sleeps in curl_multi_poll; cancel() wakes it sooner anyway.
constexpr int kPollMilliseconds = 200;

const char* const kUserAgent = "koushin/" KOUSHIN_VERSION;

void initCurlOnce()
{
    static std::once_flag once;
    std::call_once(once, [] {
        if (curl_global_init(CURL_GLOBAL_DEFAULT) != CURLE_OK)
            throw Error("libcurl を初期化できません");
    });
}

// The scheme an address names, in lower case. Nothing when libcurl cannot read the address at all:
// the transfer then fails with libcurl's own words. An address without a scheme reads as a web one.
std::optional<std::string> schemeOf(const std::string& address)
{
    CURLU* url = curl_url();
    if (!url)
        return std::nullopt;
    std::optional<std::string> scheme;
    char* part = nullptr;
    if (curl_url_set(url, CURLUPART_URL, address.c_str(), CURLU_DEFAULT_SCHEME | CURLU_NON_SUPPORT_SCHEME)
            == CURLUE_OK
        && curl_url_get(url, CURLUPART_SCHEME, &part, 0) == CURLUE_OK) {
        scheme = part;
        for (char& c : *scheme)
            c = (c >= 'A' && c <= 'Z') ? static_cast<char>(c - 'A' + 'a') : c;
    }
    curl_free(part);
    curl_url_cleanup(url);
    return scheme;
}

bool isWebScheme(const std::string& scheme)
{
    return scheme == "http" || scheme == "https";
}

// What the worker hands back to Get.
struct Outcome {
    enum class Kind { Answer, Failure, Cancelled };
    Kind kind = Kind::Failure;
    std::string header; // the last block received, complete or cut short
    std::string reason; // for a failure: why, in the user's words, without the address
};

Outcome answer(std::string header)
{
    return {Outcome::Kind::Answer, std::move(header), {}};
}

Outcome failure(std::string reason, std::string header = {})
{
    return {Outcome::Kind::Failure, std::move(header), std::move(reason)};
}

// One request of a redirect chain, as libcurl's callbacks see it.
struct Hop {
    HeaderBlock block;
    bool headerDone = false; // libcurl is past the final header block: what comes now is body
    bool tooLarge = false;
    char error[CURL_ERROR_SIZE] = {};
};

// libcurl hands over every answer it reads a line at a time, the 1xx interim ones too
// (RFC 9110, section 15.2), so only a complete block that is not 1xx ends the wait.
size_t onHeaderLine(char* data, size_t size, size_t count, void* user)
{
    Hop& hop = *static_cast<Hop*>(user);
    const std::string_view line(data, size * count);
    hop.block.feed(line);
    if (hop.block.totalBytes() > kMaxHeaderBytes) {
        hop.tooLarge = true;
        return 0; // a short count stops the transfer
    }
    if (hop.block.complete() && !hop.block.informational()) {
        hop.headerDone = true;
        return 0; // the header is all we want: stop before the body
    }
    return line.size();
}

// Reached only when libcurl takes the rest for body without a final block (after a 101 answer):
// the body is never wanted, so stop there too and hand on what came.
size_t onBody(char*, size_t, size_t, void* user)
{
    static_cast<Hop*>(user)->headerDone = true;
    return CURL_WRITEFUNC_ERROR;
}

// libcurl's own words for a failure: its error buffer, or the code's general text when it left
// that empty.
std::string curlWords(CURLcode result, const Hop& hop)
{
    if (hop.error[0] != '\0')
        return hop.error;
    const std::string words = curl_easy_strerror(result);
    // libcurl 7.88 gives up on a header line over 100 KiB with this code and says nothing more;
    // a real shortage of memory is far less likely than that.
    if (result == CURLE_OUT_OF_MEMORY && !hop.headerDone)
        return "応答ヘッダーが大きすぎます (" + words + ")";
    return words;
}

struct EasyCleanup {
    void operator()(CURL* easy) const { curl_easy_cleanup(easy); }
};
using Easy = std::unique_ptr<CURL, EasyCleanup>;

template <typename Value>
void set(CURL* easy, CURLoption option, Value value)
{
    // A refused option must not pass unnoticed: some of them keep file: and the like away.
    if (const CURLcode result = curl_easy_setopt(easy, option, value); result != CURLE_OK)
        throw Error(std::string("libcurl の設定に失敗しました: ") + curl_easy_strerror(result));
}

Easy newRequest(const std::string& url, Hop& hop, long connectMilliseconds, long totalMilliseconds,
                const std::string& certificateAuthorities)
{
    Easy easy(curl_easy_init());
    if (!easy)
        throw Error("libcurl を初期化できません");
    CURL* h = easy.get();
    set(h, CURLOPT_ERRORBUFFER, hop.error);
    set(h, CURLOPT_URL, url.c_str());
    set(h, CURLOPT_DEFAULT_PROTOCOL, "http");
    set(h, CURLOPT_PROTOCOLS_STR, "http,https");
    set(h, CURLOPT_REDIR_PROTOCOLS_STR, "http,https");
    // Redirects are followed by Chain::run, so that a redirect's body is never read.
    set(h, CURLOPT_FOLLOWLOCATION, 0L);
    set(h, CURLOPT_HTTPGET, 1L);
    set(h, CURLOPT_HTTP_VERSION, static_cast<long>(CURL_HTTP_VERSION_1_0));
    set(h, CURLOPT_USERAGENT, kUserAgent);
    // No signals for timeouts on a worker thread.
    set(h, CURLOPT_NOSIGNAL, 1L);
    set(h, CURLOPT_CONNECTTIMEOUT_MS, connectMilliseconds);
    // The header callback stops the transfer at the header's end, so this caps the header alone.
    set(h, CURLOPT_TIMEOUT_MS, totalMilliseconds);
    // A proxy's answer to CONNECT is no block of the page's.
    set(h, CURLOPT_SUPPRESS_CONNECT_HEADERS, 1L);
    if (!certificateAuthorities.empty())
        set(h, CURLOPT_CAINFO, certificateAuthorities.c_str());
    set(h, CURLOPT_HEADERFUNCTION, onHeaderLine);
    set(h, CURLOPT_HEADERDATA, &hop);
    set(h, CURLOPT_WRITEFUNCTION, onBody);
    set(h, CURLOPT_WRITEDATA, &hop);
    return easy;
}

// RFC 9110, section 5.5: white space around a field value is no part of it. libcurl 7.88 trims
// it, but leaves the CR of a value that is empty.
std::string trimmed(std::string_view value)
{
    constexpr std::string_view kSpace = " \t\r\n";
    const std::size_t first = value.find_first_not_of(kSpace);
    if (first == std::string_view::npos)
        return {};
    return std::string(value.substr(first, value.find_last_not_of(kSpace) - first + 1));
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
        return trimmed(location->value);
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
    if (curl_url_set(url, CURLUPART_URL, base, 0) == CURLUE_OK
        && curl_url_set(url, CURLUPART_URL, reference.c_str(), CURLU_NON_SUPPORT_SCHEME) == CURLUE_OK
        && curl_url_get(url, CURLUPART_URL, &full, 0) == CURLUE_OK)
        target = full;
    curl_free(full);
    curl_url_cleanup(url);
    return target;
}

// Keeps an easy handle in the multi handle for one transfer.
class Attached {
public:
    Attached(CURLM* multi, CURL* easy) : multi_(multi), easy_(easy)
    {
        if (const CURLMcode status = curl_multi_add_handle(multi, easy); status != CURLM_OK)
            throw Error(curl_multi_strerror(status));
    }
    ~Attached() { curl_multi_remove_handle(multi_, easy_); }
    Attached(const Attached&) = delete;
    Attached& operator=(const Attached&) = delete;

private:
    CURLM* multi_;
    CURL* easy_;
};

void check(CURLMcode status)
{
    if (status != CURLM_OK)
        throw Error(curl_multi_strerror(status));
}

// One Get's work, on the worker thread: the request, then each redirect, up to a final block.
class Chain {
public:
    Chain(CURLM* multi, const std::atomic<bool>& cancelled, int timeOut, Clock::time_point deadline,
          const std::string& certificateAuthorities)
        : multi_(multi), cancelled_(cancelled), timeOut_(timeOut), deadline_(deadline),
          certificateAuthorities_(certificateAuthorities)
    {
    }

    Outcome run(std::string url)
    {
        for (int redirects = 0;; ++redirects) {
            const long left = millisecondsLeft();
            if (left <= 0)
                return failure("応答ヘッダーが時間内に届きません");
            Hop hop;
            const Easy easy = newRequest(url, hop, timeOut_, left, certificateAuthorities_);
            const std::optional<CURLcode> result = drive(easy.get());
            if (!result)
                return {Outcome::Kind::Cancelled, hop.block.text(), {}};
            if (hop.tooLarge)
                return failure("応答ヘッダーが大きすぎます", hop.block.text());
            // Our own stop at the header's end comes back as a write error. A server that closes
            // inside the block ends the transfer without one: the short block is handed on.
            if (*result != CURLE_OK && !(hop.headerDone && *result == CURLE_WRITE_ERROR))
                return failure(curlWords(*result, hop), hop.block.text());
            const std::string location = locationOf(easy.get(), hop.block);
            if (location.empty())
                return answer(hop.block.text());
            if (redirects == kMaxRedirects)
                return failure("リダイレクトが多すぎます", hop.block.text());
            const std::string target = resolve(easy.get(), location);
            if (target.empty())
                return failure("リダイレクト先 " + location + " はアドレスとして読めません", hop.block.text());
            if (const auto scheme = schemeOf(target); !scheme || !isWebScheme(*scheme))
                return failure("リダイレクト先 " + target + " は http でも https でもありません", hop.block.text());
            url = target;
        }
    }

private:
    long millisecondsLeft() const
    {
        using std::chrono::duration_cast, std::chrono::milliseconds;
        return static_cast<long>(duration_cast<milliseconds>(deadline_ - Clock::now()).count());
    }

    // Runs one transfer to its end and gives its result; nothing when cancel() ended it first.
    std::optional<CURLcode> drive(CURL* easy)
    {
        const Attached attached(multi_, easy);
        int running = 1;
        while (!cancelled_) {
            check(curl_multi_perform(multi_, &running));
            if (running == 0)
                return resultOf(easy);
            check(curl_multi_poll(multi_, nullptr, 0, kPollMilliseconds, nullptr));
        }
        return std::nullopt;
    }

    CURLcode resultOf(CURL* easy)
    {
        int left = 0;
        while (const CURLMsg* message = curl_multi_info_read(multi_, &left)) {
            if (message->msg == CURLMSG_DONE && message->easy_handle == easy)
                return message->data.result;
        }
        throw Error("libcurl が転送の結果を返しません");
    }

    CURLM* multi_;
    const std::atomic<bool>& cancelled_;
    long timeOut_;
    Clock::time_point deadline_;
    const std::string& certificateAuthorities_;
};

// The worker must not throw: its failure goes back to Get like any other.
Outcome runCaught(Chain& chain, const std::string& url) noexcept
{
    try {
        return chain.run(url);
    } catch (const std::exception& e) {
        return failure(e.what());
    }
}

} // namespace

Cancelled::Cancelled() : Error("取得を中止しました") {}

// One worker thread for the client's whole life: a thread started and joined for every page would
// cost more than the page itself on a fast server.
class Worker {
public:
    Worker() : thread_([this] { serve(); }) {}
    ~Worker()
    {
        {
            const std::lock_guard lock(mutex_);
            stopping_ = true;
        }
        changed_.notify_all();
        thread_.join();
    }
    Worker(const Worker&) = delete;
    Worker& operator=(const Worker&) = delete;

    // Starts `job` on the worker and returns at once; one job at a time.
    void post(std::function<void()> job)
    {
        {
            const std::lock_guard lock(mutex_);
            job_ = std::move(job);
        }
        changed_.notify_all();
    }

    // Waits until the posted job has run to its end.
    void wait()
    {
        std::unique_lock lock(mutex_);
        changed_.wait(lock, [this] { return !job_; });
    }

private:
    void serve()
    {
        std::unique_lock lock(mutex_);
        for (;;) {
            changed_.wait(lock, [this] { return stopping_ || job_; });
            if (!job_)
                return;
            const std::function<void()> job = job_;
            lock.unlock();
            job();
            lock.lock();
            job_ = nullptr;
            changed_.notify_all();
        }
    }

    std::mutex mutex_;
    std::condition_variable changed_;
    std::function<void()> job_;
    bool stopping_ = false;
    std::thread thread_;
};

// The libcurl multi handle outlives each Get, so cancel() always has one to wake.
struct HttpClient::Session {
    Session()
    {
        initCurlOnce(); // before any thread of ours
        multi = curl_multi_init();
        if (!multi)
            throw Error("libcurl を初期化できません");
        worker.emplace();
    }
    ~Session()
    {
        worker.reset();
        curl_multi_cleanup(multi);
    }

    // Runs the chain on the worker while the calling thread's event loop keeps going.
    Outcome fetch(const std::string& url, int timeOut, int headerDeadline, const std::string& certificateAuthorities)
    {
        cancelled = false;
        Chain chain(multi, cancelled, timeOut, Clock::now() + std::chrono::milliseconds(headerDeadline),
                    certificateAuthorities);
        Outcome outcome;
        std::atomic<bool> finished = false;
        QEventLoop loop;
        worker->post([&] {
            outcome = runCaught(chain, url);
            finished = true;
            // Queued: the loop belongs to the calling thread. Posted before exec() starts, it waits.
            QMetaObject::invokeMethod(&loop, &QEventLoop::quit, Qt::QueuedConnection);
        });
        waiting = true;
        loop.exec();
        waiting = false;
        // The loop can also be ended from outside, when the application quits: then stop the worker
        // rather than keep it busy until the deadline.
        if (!finished) {
            cancelled = true;
            curl_multi_wakeup(multi);
        }
        worker->wait();
        return outcome;
    }

    CURLM* multi = nullptr;
    std::optional<Worker> worker;
    std::atomic<bool> cancelled = false;
    bool waiting = false; // a Get is in its event loop; used on the calling thread only
};

HttpClient::HttpClient() : session_(std::make_unique<Session>()) {}

HttpClient::~HttpClient() = default;

void HttpClient::setTimeOut(int milliseconds)
{
    timeOut_ = milliseconds;
}

void HttpClient::setHeaderDeadline(int milliseconds)
{
    headerDeadline_ = milliseconds;
}

void HttpClient::setCertificateAuthorities(const QString& pemFile)
{
    certificateAuthorities_ = pemFile.toStdString();
}

void HttpClient::Get(const QString& address)
{
    // One multi handle serves one Get at a time.
    if (session_->waiting)
        throw Error("前の取得が終わる前に次の取得が始まりました");
    header_.clear();
    if (address.isEmpty())
        throw Error("アドレスが空です");
    const std::string url = address.toStdString();
    const auto error = [&url](const std::string& reason) { return Error(url + " を取得できません: " + reason); };
    if (const auto scheme = schemeOf(url); scheme && !isWebScheme(*scheme))
        throw error("http と https のほかは扱いません (" + *scheme + ")");

    const Outcome outcome = session_->fetch(url, timeOut_, headerDeadline_, certificateAuthorities_);
    header_ = outcome.header;
    // cancel() wins even over an answer that came in just before it.
    if (session_->cancelled || outcome.kind == Outcome::Kind::Cancelled)
        throw Cancelled();
    if (outcome.kind == Outcome::Kind::Failure)
        throw error(outcome.reason);
}

void HttpClient::cancel()
{
    if (!session_->waiting)
        return;
    session_->cancelled = true;
    curl_multi_wakeup(session_->multi); // out of curl_multi_poll now, not at its next timeout
}

} // namespace koushin
