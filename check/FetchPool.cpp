#include "check/FetchPool.h"

#include "check/FailureWords.h"
#include "check/Transfer.h"
#include "pages/Error.h"

#include <curl/curl.h>
#include <sys/resource.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <map>
#include <mutex>
#include <set>
#include <thread>
#include <tuple>
#include <variant>
#include <vector>

namespace koushin {

namespace {

using Clock = std::chrono::steady_clock;

// The longest the worker sleeps in curl_multi_poll; new work wakes it sooner.
constexpr int kPollMilliseconds = 1000;

// A job on its way: the request under way or waiting, and what earlier hops used up.
struct Chain {
    FetchJob job;
    std::uint64_t sequence = 0; // submission order, for equal priorities
    std::string url;            // the address of the next or current request
    HostKey server;
    int redirects = 0;
    bool askedAgain = false; // once, on a new connection, after the server ended one unanswered
    bool freshConnection = false;
    long spentMilliseconds = 0; // on the wire, over the hops so far
    Clock::time_point hopStarted;

    auto order() const { return std::tie(job.priority, sequence); }
};

using ChainPtr = std::unique_ptr<Chain>;

// A request libcurl is working on. Its chain goes on (or ends) as soon as the answer is settled; a
// transfer without one only reads the rest of a small body, and holds its connection meanwhile.
struct Active {
    ChainPtr chain;
    std::unique_ptr<Transfer> transfer;
    HostKey server;
    bool freshConnection = false;
    bool lastOnConnection = false; // its connection closes after it
};

// What the worker knows of a server it talks to.
struct Server {
    int inFlight = 0;         // requests on its connection now
    bool multiplexes = false; // its last answer came over HTTP/2
    // A request waits for a new connection: nothing more goes on the old one, so that it can end.
    int freshWaiting = 0;
    int timeOuts = 0;       // requests that got no answer in time
    std::string dead;       // why its pages cannot be had in this run; empty while they may
    bool connected = false; // its connection answered and is kept for its next request
};

// Failures of the server rather than of a page: its other pages would meet the same.
bool serverIsDown(FailureKind kind)
{
    switch (kind) {
    case FailureKind::HostNotFound:
    case FailureKind::ConnectionRefused:
    case FailureKind::ConnectTimedOut:
    case FailureKind::CertificateUntrusted:
    case FailureKind::CertificateExpired:
    case FailureKind::CertificateForAnotherName:
    case FailureKind::TlsHandshake:
        return true;
    default:
        return false;
    }
}

// RFC 9110, section 15.5.20: 421, asked on a connection that cannot serve it; another may.
bool misdirected(const std::string& header)
{
    const std::size_t blank = header.find(' ');
    return header.starts_with("HTTP/") && blank != std::string::npos && header.compare(blank + 1, 3, "421") == 0;
}

// Two requests of one server without an answer in time: the rest of its pages are not waited for.
constexpr int kTimeOutsOfADeadServer = 2;

// A request its server has said nothing to for this long only waits: it no longer takes one of the
// slots, so servers that never answer hold up nobody else's pages and wait out their time-outs side by
// side. A run then ends within about two time-outs, however many servers are down.
long stallMilliseconds(const FetchJob& job)
{
    return std::min(1000L, job.headerMilliseconds / 4);
}

// Requests at once, waiting ones included, per slot: this bounds the sockets.
constexpr int kRequestsPerSlot = 8;

// Room for that many sockets beside the program's own files, where the hard limit allows it: a soft
// limit of 1024 is common, and a socket libcurl cannot have fails as if the server were down.
void allowSocketsForRequests()
{
    constexpr rlim_t wanted = 4096;
    rlimit limit{};
    if (getrlimit(RLIMIT_NOFILE, &limit) != 0 || limit.rlim_cur >= wanted)
        return;
    limit.rlim_cur = limit.rlim_max == RLIM_INFINITY ? wanted : std::min(wanted, limit.rlim_max);
    setrlimit(RLIMIT_NOFILE, &limit);
}

struct Submit {
    std::vector<FetchJob> jobs;
};
struct Cancel {
    std::vector<std::uint64_t> ids;
};
struct SetMax {
    int transfers;
};
struct SetStreams {
    int streams;
};
struct CloseConnections {};
using Command = std::variant<Submit, Cancel, SetMax, SetStreams, CloseConnections>;

// Whether libcurl may take a proxy from the environment: then every connection is one to the proxy,
// so a limit of connections per host would hold all servers to one connection.
bool proxyInEnvironment()
{
    for (const char* name : {"no_proxy", "NO_PROXY"}) {
        const char* value = std::getenv(name);
        if (value && std::string_view(value) == "*")
            return false;
    }
    for (const char* name : {"http_proxy", "https_proxy", "HTTPS_PROXY", "all_proxy", "ALL_PROXY"}) {
        const char* value = std::getenv(name);
        if (value && *value)
            return true;
    }
    return false;
}

} // namespace

class FetchPool::Worker {
public:
    explicit Worker(std::function<void(FetchOutcome)> deliver)
        : deliver_(std::move(deliver)), viaProxy_(proxyInEnvironment())
    {
        initCurlOnce(); // before our thread starts
        allowSocketsForRequests();
        multi_ = newMulti();
        share_ = curl_share_init();
        if (!multi_ || !share_) {
            cleanUp();
            throw Error("libcurl を初期化できません");
        }
        // One thread uses the share, so it needs no locks.
        curl_share_setopt(share_, CURLSHOPT_SHARE, CURL_LOCK_DATA_DNS);
        curl_share_setopt(share_, CURLSHOPT_SHARE, CURL_LOCK_DATA_SSL_SESSION);
        thread_ = std::thread([this] { serve(); });
    }

    ~Worker()
    {
        {
            const std::lock_guard lock(mutex_);
            stopping_ = true;
            curl_multi_wakeup(multi_);
        }
        thread_.join();
        cleanUp();
    }

    void post(Command command)
    {
        const std::lock_guard lock(mutex_);
        commands_.push_back(std::move(command));
        // Under the lock: the worker swaps the multi handle only while holding it.
        curl_multi_wakeup(multi_);
    }

private:
    CURLM* newMulti() const
    {
        CURLM* multi = curl_multi_init();
        if (!multi)
            return nullptr;
        curl_multi_setopt(multi, CURLMOPT_PIPELINING, CURLPIPE_MULTIPLEX);
        curl_multi_setopt(multi, CURLMOPT_MAX_CONCURRENT_STREAMS, static_cast<long>(kMaxStreams));
        // One connection per server: requests beyond what a server allows on it wait for it inside
        // libcurl rather than open another.
        if (!viaProxy_)
            curl_multi_setopt(multi, CURLMOPT_MAX_HOST_CONNECTIONS, 1L);
        return multi;
    }

    void cleanUp()
    {
        for (auto& [easy, active] : active_)
            curl_multi_remove_handle(multi_, easy);
        active_.clear();
        if (multi_)
            curl_multi_cleanup(multi_);
        if (share_)
            curl_share_cleanup(share_);
        multi_ = nullptr;
        share_ = nullptr;
    }

    void serve()
    {
        std::uint64_t sequence = 0;
        for (;;) {
            std::vector<Command> commands;
            {
                const std::lock_guard lock(mutex_);
                if (stopping_)
                    return;
                commands.swap(commands_);
            }
            for (Command& command : commands) {
                if (auto* submit = std::get_if<Submit>(&command)) {
                    for (FetchJob& job : submit->jobs) {
                        // Known from the last check: no need to wait for a first answer to send streams.
                        if (job.multiplexedBefore && !viaProxy_)
                            servers_[job.server].multiplexes = true;
                        auto chain = std::make_unique<Chain>();
                        chain->url = job.url;
                        chain->server = job.server;
                        chain->job = std::move(job);
                        chain->sequence = sequence++;
                        enqueue(std::move(chain));
                    }
                } else if (auto* cancel = std::get_if<Cancel>(&command)) {
                    drop(cancel->ids);
                } else if (auto* max = std::get_if<SetMax>(&command)) {
                    maxTransfers_ = std::max(1, max->transfers);
                } else if (auto* streams = std::get_if<SetStreams>(&command)) {
                    maxStreams_ = std::clamp(streams->streams, 1, kMaxStreams);
                } else if (std::holds_alternative<CloseConnections>(command)) {
                    // At once when nothing else is under way, so that requests submitted after this
                    // find fresh connections, not ones about to close.
                    endBodyReads();
                    closeWhenIdle_ = true;
                    if (active_.empty())
                        renewMulti();
                }
            }
            admit();
            int running = 0;
            curl_multi_perform(multi_, &running);
            int left = 0;
            while (const CURLMsg* message = curl_multi_info_read(multi_, &left)) {
                if (message->msg == CURLMSG_DONE)
                    complete(message->easy_handle, message->data.result);
            }
            // Answers settled while their transfers still read a small body.
            for (auto& [easy, active] : active_) {
                if (active.chain && active.transfer->settledEarly())
                    settle(active, active.transfer->finish(CURLE_OK));
            }
            for (FetchOutcome& outcome : outcomes_)
                deliver_(std::move(outcome));
            outcomes_.clear();
            if (closeWhenIdle_ && active_.empty())
                renewMulti();
            // A freed slot or server, or a request now on the wire, makes room at once, not after
            // the next wake-up.
            if (canAdmit())
                continue;
            curl_multi_poll(multi_, nullptr, 0, pollMilliseconds(), nullptr);
        }
    }

    void enqueue(ChainPtr chain)
    {
        auto& queue = waiting_[chain->server];
        const auto place =
            std::upper_bound(queue.begin(), queue.end(), chain,
                             [](const ChainPtr& a, const ChainPtr& b) { return a->order() < b->order(); });
        queue.insert(place, std::move(chain));
    }

    // How many requests `server` may have at once: more than one only on a multiplexed connection.
    bool hasRoom(const HostKey& server) const
    {
        const auto found = servers_.find(server);
        if (found == servers_.end())
            return true;
        if (!found->second.dead.empty())
            return true; // its requests fail at once
        if (found->second.freshWaiting > 0)
            return false;
        const int limit = found->second.multiplexes && !viaProxy_ ? maxStreams_ : 1;
        return found->second.inFlight < limit && (limit == 1 || !waitsForAStream(server));
    }

    // Whether a request of `server` waits inside libcurl for a stream, the server allowing fewer at
    // once than we would send: then nothing more is handed over, since libcurl 7.88 does not keep the
    // order of the requests that wait, and may take a second connection for one of them.
    bool waitsForAStream(const HostKey& server) const
    {
        for (const auto& [easy, active] : active_) {
            if (active.server != server || !active.chain)
                continue;
            // A request gets its connection (and a local port) only once it has a stream on it.
            long port = 0;
            curl_easy_getinfo(easy, CURLINFO_LOCAL_PORT, &port);
            if (port == 0)
                return true;
        }
        return false;
    }

    // The server whose first waiting request comes first, among the servers with room for one more.
    // With more than one slot, an https server whose connection is up goes before one that needs a new
    // connection: then no more TLS connections are open at once than there are slots, rather than one
    // to every server of the list, at some 100 KB each. A plain connection costs little, and its server
    // keeps the list's order, which starts the new connections sooner; with one slot every server does.
    std::vector<ChainPtr>* nextQueue()
    {
        std::vector<ChainPtr>* best = nullptr;
        bool bestConnected = false;
        for (auto& [server, queue] : waiting_) {
            if (queue.empty() || !hasRoom(server))
                continue;
            const auto known = servers_.find(server);
            const bool connected =
                maxTransfers_ > 1 && server.scheme == "https" && known != servers_.end() && known->second.connected;
            if (!best || (connected && !bestConnected) ||
                (connected == bestConnected && queue.front()->order() < best->front()->order())) {
                best = &queue;
                bestConnected = connected;
            }
        }
        return best;
    }

    // When an active request that hears nothing of its answer starts only to wait.
    static Clock::time_point stallsAt(const Active& active)
    {
        return active.chain->hopStarted + std::chrono::milliseconds(stallMilliseconds(active.chain->job));
    }

    // Whether an active request has waited past stallMilliseconds without a byte of its answer; or
    // waits at all, for a server that let a request of this run time out.
    bool stalled(const Active& active, Clock::time_point now) const
    {
        if (!active.chain || active.transfer->heardFromServer())
            return false;
        if (const auto server = servers_.find(active.server); server != servers_.end() && server->second.timeOuts > 0)
            return true;
        return now >= stallsAt(active);
    }

    // The requests that take a slot: all but those that only wait.
    int fetching() const
    {
        const Clock::time_point now = Clock::now();
        return static_cast<int>(std::count_if(active_.begin(), active_.end(),
                                              [&](const auto& entry) { return !stalled(entry.second, now); }));
    }

    bool hasSlot(int fetching) const
    {
        return fetching < maxTransfers_ && static_cast<int>(active_.size()) < maxTransfers_ * kRequestsPerSlot;
    }

    bool canAdmit() { return hasSlot(fetching()) && nextQueue(); }

    // Until the next request would stall, when requests wait for a slot: then one is free.
    int pollMilliseconds() const
    {
        if (waiting_.empty())
            return kPollMilliseconds;
        using std::chrono::duration_cast, std::chrono::milliseconds;
        const Clock::time_point now = Clock::now();
        long soonest = kPollMilliseconds;
        for (const auto& [easy, active] : active_) {
            if (!active.chain || active.transfer->heardFromServer() || stalled(active, now))
                continue;
            soonest = std::min<long>(soonest, duration_cast<milliseconds>(stallsAt(active) - now).count() + 1);
        }
        return static_cast<int>(std::max(1L, soonest));
    }

    void admit()
    {
        int taken = fetching();
        while (hasSlot(taken)) {
            std::vector<ChainPtr>* queue = nextQueue();
            if (!queue)
                break;
            ChainPtr chain = std::move(queue->front());
            queue->erase(queue->begin());
            if (queue->empty())
                waiting_.erase(chain->server);
            if (const auto server = servers_.find(chain->server);
                server != servers_.end() && !server->second.dead.empty()) {
                fail(*chain, server->second.dead, {});
                continue;
            }
            start(std::move(chain));
            ++taken;
        }
    }

    void start(ChainPtr chain)
    {
        const long left = chain->job.headerMilliseconds - chain->spentMilliseconds;
        if (left <= 0)
            return fail(*chain, FailureText(FailureKind::NoAnswerInTime, {}), {});
        std::unique_ptr<Transfer> transfer;
        const bool last = !waiting_.count(chain->server);
        try {
            // The server's last request known closes its connection when done (unless other requests
            // still use it), rather than leave it idle until the run's end.
            const TransferOptions options{chain->job.connectMilliseconds,
                                          left,
                                          chain->job.certificateAuthorities,
                                          share_,
                                          last,
                                          chain->job.requestFields,
                                          chain->job.bodyRule,
                                          chain->freshConnection};
            transfer = std::make_unique<Transfer>(chain->url, options);
            if (const CURLMcode status = curl_multi_add_handle(multi_, transfer->handle()); status != CURLM_OK)
                throw Error(curl_multi_strerror(status));
        } catch (const std::exception& e) {
            return fail(*chain, e.what(), {});
        }
        chain->hopStarted = Clock::now();
        Server& server = servers_[chain->server];
        ++server.inFlight;
        const bool fresh = chain->freshConnection;
        if (fresh)
            ++server.freshWaiting;
        CURL* easy = transfer->handle();
        HostKey key = chain->server;
        active_.emplace(easy, Active{std::move(chain), std::move(transfer), std::move(key), fresh, last});
    }

    // libcurl is done with a transfer: its chain, if it still has one, goes on with the result.
    void complete(CURL* easy, CURLcode code)
    {
        const auto found = active_.find(easy);
        if (found == active_.end())
            return;
        Active& active = found->second;
        if (active.chain) {
            TransferResult result;
            try {
                result = active.transfer->finish(code);
            } catch (const std::exception& e) {
                result = {TransferResult::Kind::Failure, {}, e.what(), {}, {}, {}, false};
            }
            settle(active, std::move(result));
        }
        release(found);
    }

    // The answer of the active request's hop is in: its chain ends here or goes on to the next hop.
    void settle(Active& active, TransferResult result)
    {
        ChainPtr chain = std::move(active.chain);
        servers_[active.server].multiplexes = active.transfer->multiplexed();
        using std::chrono::duration_cast, std::chrono::milliseconds;
        chain->spentMilliseconds +=
            static_cast<long>(duration_cast<milliseconds>(Clock::now() - chain->hopStarted).count());
        if (active.freshConnection) {
            // Its new connection is up and answering: the server's other requests may use it.
            active.freshConnection = false;
            --servers_[active.server].freshWaiting;
        }
        const bool endedUnanswered = result.kind == TransferResult::Kind::Failure && result.unanswered;
        const bool elsewhere = result.kind == TransferResult::Kind::Answer && misdirected(result.header);
        if (!chain->askedAgain && (endedUnanswered || elsewhere)) {
            // Asked again once, on a connection of its own, as browsers do; before the server's later pages.
            chain->askedAgain = true;
            chain->freshConnection = true;
            enqueue(std::move(chain));
            return;
        }
        // Its connection stays for the next request unless this one was the last known for it.
        servers_[active.server].connected = result.kind != TransferResult::Kind::Failure && !active.lastOnConnection;
        switch (result.kind) {
        case TransferResult::Kind::Answer:
            outcomes_.push_back({chain->job.id,
                                 true,
                                 std::move(result.header),
                                 {},
                                 std::move(result.body),
                                 result.bodyCut,
                                 active.transfer->multiplexed(),
                                 result.bodyRead,
                                 chain->redirects > 0 ? chain->url : std::string()});
            return;
        case TransferResult::Kind::Failure: {
            Server& server = servers_[active.server];
            if (serverIsDown(result.failureKind) ||
                (result.failureKind == FailureKind::NoAnswerInTime && ++server.timeOuts >= kTimeOutsOfADeadServer))
                giveUp(active.server, result.reason);
            return fail(*chain, std::move(result.reason), std::move(result.header));
        }
        case TransferResult::Kind::Redirect:
            if (chain->redirects == kMaxRedirects)
                return fail(*chain, FailureText(FailureKind::TooManyRedirects, {}), std::move(result.header));
            ++chain->redirects;
            chain->url = std::move(result.target);
            chain->server = std::move(result.targetServer);
            enqueue(std::move(chain));
            return;
        }
    }

    // A server that is down costs one failure, not one per page: its waiting pages fail at once with
    // the same words, and so do any that come for it later in this run.
    void giveUp(const HostKey& key, const std::string& reason)
    {
        servers_[key].dead = reason;
        const auto queue = waiting_.find(key);
        if (queue == waiting_.end())
            return;
        for (const ChainPtr& chain : queue->second)
            fail(*chain, reason, {});
        waiting_.erase(queue);
    }

    void fail(const Chain& chain, std::string reason, std::string header)
    {
        outcomes_.push_back({chain.job.id, false, std::move(header), std::move(reason), {}, false, false, false, {}});
    }

    // Takes a transfer off libcurl: one still under way ends there, its stream reset on a multiplexed
    // connection, its connection closed otherwise.
    std::map<CURL*, Active>::iterator release(std::map<CURL*, Active>::iterator it)
    {
        curl_multi_remove_handle(multi_, it->first);
        const auto server = servers_.find(it->second.server);
        if (server != servers_.end()) {
            --server->second.inFlight;
            if (it->second.freshConnection)
                --server->second.freshWaiting;
        }
        return active_.erase(it);
    }

    void drop(const std::vector<std::uint64_t>& ids)
    {
        const std::set<std::uint64_t> gone(ids.begin(), ids.end());
        for (auto it = active_.begin(); it != active_.end();)
            it = it->second.chain && gone.count(it->second.chain->job.id) ? release(it) : std::next(it);
        for (auto it = waiting_.begin(); it != waiting_.end();) {
            std::erase_if(it->second, [&](const ChainPtr& chain) { return gone.count(chain->job.id) > 0; });
            it = it->second.empty() ? waiting_.erase(it) : std::next(it);
        }
        std::erase_if(outcomes_, [&](const FetchOutcome& outcome) { return gone.count(outcome.id) > 0; });
    }

    // Bodies read only to keep their connections, which are about to close.
    void endBodyReads()
    {
        for (auto it = active_.begin(); it != active_.end();)
            it = it->second.chain ? std::next(it) : release(it);
    }

    // libcurl 7.88 closes its kept connections only with the multi handle that holds them.
    void renewMulti()
    {
        closeWhenIdle_ = false;
        std::erase_if(servers_, [](const auto& entry) { return entry.second.inFlight == 0; });
        CURLM* fresh = newMulti();
        if (!fresh)
            return; // the old one serves on, connections and all
        const std::lock_guard lock(mutex_);
        curl_multi_cleanup(multi_);
        multi_ = fresh;
        // A command or the stop posted since the swap of the list woke the old handle only.
        if (!commands_.empty() || stopping_)
            curl_multi_wakeup(multi_);
    }

    std::function<void(FetchOutcome)> deliver_;
    const bool viaProxy_;
    CURLM* multi_ = nullptr; // swapped only by the worker, under mutex_
    CURLSH* share_ = nullptr;

    std::mutex mutex_;
    std::vector<Command> commands_;
    bool stopping_ = false;

    // The worker thread's own.
    std::map<HostKey, std::vector<ChainPtr>> waiting_;
    std::map<HostKey, Server> servers_;
    std::map<CURL*, Active> active_;
    std::vector<FetchOutcome> outcomes_;
    int maxTransfers_ = 64;
    int maxStreams_ = kMaxStreams;
    bool closeWhenIdle_ = false;

    std::thread thread_;
};

FetchPool::FetchPool(std::function<void(FetchOutcome)> deliver) : worker_(std::make_unique<Worker>(std::move(deliver)))
{
}

FetchPool::~FetchPool() = default;

void FetchPool::setMaxTransfers(int transfers)
{
    worker_->post(SetMax{transfers});
}

void FetchPool::setMaxStreams(int streams)
{
    worker_->post(SetStreams{streams});
}

void FetchPool::submit(std::vector<FetchJob> jobs)
{
    worker_->post(Submit{std::move(jobs)});
}

void FetchPool::cancel(std::vector<std::uint64_t> ids)
{
    worker_->post(Cancel{std::move(ids)});
}

void FetchPool::closeConnections()
{
    worker_->post(CloseConnections{});
}

} // namespace koushin
