#include "check/FetchPool.h"

#include "check/BodyBudget.h"
#include "check/FailureWords.h"
#include "check/LastModified.h"
#include "check/RetryAfter.h"
#include "check/Transfer.h"
#include "core/Error.h"

#include <curl/curl.h>
#include <netinet/in.h>
#include <sys/resource.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <chrono>
#include <cstdlib>
#include <cstring>
#include <map>
#include <mutex>
#include <optional>
#include <set>
#include <thread>
#include <tuple>
#include <utility>
#include <variant>
#include <vector>

namespace koushin {

namespace {

using Clock = std::chrono::steady_clock;
using std::chrono::duration_cast, std::chrono::milliseconds;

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
    bool waitedForServer = false; // once, after the wait a busy server asked for
    long spentMilliseconds = 0;   // on the wire, over the hops so far, and waiting for a busy server
    Clock::time_point hopStarted;

    auto order() const { return std::tie(job.priority, sequence); }
};

using ChainPtr = std::unique_ptr<Chain>;

// Sockets are made and closed here, so that the pool knows whose connection each one is: libcurl
// 7.88 closes a connection it keeps idle only with its cache, so the pool ends the connection of a
// server it is done with by a shutdown of its socket, which libcurl then finds dead and closes.
struct OpenSocket {
    HostKey server;
    sockaddr_storage peer{}; // where it was to connect to
    socklen_t peerLength = 0;
};
using OpenSockets = std::map<curl_socket_t, OpenSocket>;

struct SocketOwner {
    OpenSockets* sockets;
    HostKey server;
};

curl_socket_t openSocket(void* owner, curlsocktype, curl_sockaddr* address)
{
    const auto* o = static_cast<const SocketOwner*>(owner);
    const curl_socket_t socket = ::socket(address->family, address->socktype, address->protocol);
    if (socket == CURL_SOCKET_BAD)
        return socket;
    OpenSocket& open = (*o->sockets)[socket];
    open.server = o->server;
    open.peerLength = std::min<socklen_t>(address->addrlen, sizeof open.peer);
    std::memcpy(&open.peer, &address->addr, open.peerLength);
    return socket;
}

int closeSocket(void* sockets, curl_socket_t socket)
{
    static_cast<OpenSockets*>(sockets)->erase(socket);
    return ::close(socket);
}

// Whether `socket` is still the connection that was opened to `open.peer`: libcurl closes a socket it
// never used for a connection (the loser of two addresses tried at once) without telling, and its
// number may since belong to another.
bool stillConnected(curl_socket_t socket, const OpenSocket& open)
{
    sockaddr_storage peer{};
    socklen_t length = sizeof peer;
    if (getpeername(socket, reinterpret_cast<sockaddr*>(&peer), &length) != 0 || peer.ss_family != open.peer.ss_family)
        return false;
    if (peer.ss_family == AF_INET) {
        const auto& a = reinterpret_cast<const sockaddr_in&>(peer);
        const auto& b = reinterpret_cast<const sockaddr_in&>(open.peer);
        return a.sin_port == b.sin_port && a.sin_addr.s_addr == b.sin_addr.s_addr;
    }
    if (peer.ss_family == AF_INET6) {
        const auto& a = reinterpret_cast<const sockaddr_in6&>(peer);
        const auto& b = reinterpret_cast<const sockaddr_in6&>(open.peer);
        return a.sin6_port == b.sin6_port && std::memcmp(&a.sin6_addr, &b.sin6_addr, sizeof a.sin6_addr) == 0;
    }
    return false;
}

// A request libcurl is working on. Its chain goes on (or ends) as soon as the answer is settled; a
// transfer without one only reads the rest of a small body, and holds its connection meanwhile.
struct Active {
    ChainPtr chain;
    std::unique_ptr<Transfer> transfer;
    std::unique_ptr<SocketOwner> socketOwner; // what its new sockets are filed under
    HostKey server;
    int lane = 0;
    bool freshConnection = false;
};

// Requests of one server whose connections took them and never answered that may wait side by side,
// each on a connection of its own, while the server's next requests go on another.
constexpr int kMaxPassed = 3;
// Connections to one server at most, each on a lane of its own: lane 0 in the pool's connection cache,
// the others in caches of their own, which libcurl keeps apart.
constexpr int kLanes = kMaxPassed + 1;

struct ShareCleanup {
    void operator()(CURLSH* share) const { curl_share_cleanup(share); }
};
using Share = std::unique_ptr<CURLSH, ShareCleanup>;

// One thread uses a share, so it needs no locks. Nullptr when libcurl has no room for one.
Share newShare(std::initializer_list<curl_lock_data> shared)
{
    Share share(curl_share_init());
    if (!share)
        return nullptr;
    for (const curl_lock_data data : shared) {
        if (curl_share_setopt(share.get(), CURLSHOPT_SHARE, data) != CURLSHE_OK)
            return nullptr;
    }
    return share;
}

// What the worker knows of a server it talks to.
struct Server {
    int inFlight = 0;         // requests on its connections now
    bool multiplexes = false; // its last answer came over HTTP/2
    // A request waits for a new connection: nothing more goes on the old one, so that it can end.
    int freshWaiting = 0;
    int timeOuts = 0; // requests asked since its last answer that got none in time
    std::optional<Clock::time_point> lastAnswer;
    std::string dead;                 // why its pages cannot be had in this run; empty while they may
    bool connected = false;           // its connection answered and is kept for its next request
    std::array<Share, kLanes> lanes;  // the connection caches of lanes 1 and up, made when first needed
    std::array<int, kLanes> onLane{}; // requests on each lane
    int home = 0;                     // the lane of its latest request, whose connection its next one takes
    std::vector<CURL*> active;        // its requests libcurl works on
    Clock::time_point notBefore;      // it asked to be asked nothing before then
    int unseen = 0;                   // outcomes the client has not yet seen, which may make it ask again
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

// Two requests of one server without an answer in time, neither followed by an answer from the server
// after it was asked: the rest of its pages are not waited for.
constexpr int kTimeOutsOfADeadServer = 2;

// The longest wait a busy server may ask for that is waited before asking once more.
constexpr milliseconds kLongestRetryAfter{10000};

// A request its server has said nothing to for this long only waits: it no longer takes one of the
// slots, so servers that never answer hold up nobody else's pages and wait out their time-outs side by
// side. A run then ends within about two time-outs, however many servers are down.
long stallMilliseconds(const FetchJob& job)
{
    return std::min(1000L, job.headerMilliseconds / 4);
}

// A request sent on its connection that has heard nothing for this long (7.5 s of 30) is taken for
// stuck: the server's next request may pass it on a connection of its own. Long enough that a page
// the server is merely slow to make is seldom passed, short enough that kMaxPassed of them still
// leave the next page most of its own time-out.
long passMilliseconds(const FetchJob& job)
{
    return job.headerMilliseconds / 4;
}

// The most bytes of bodies held at once, read or being read: however large the pages, a run's memory
// stays within a few tens of MB beside this, while most pages' bodies are far smaller and never wait.
constexpr std::size_t kMaxBodiesHeld = 8 * Transfer::kMaxBodyBytes;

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
struct Seen {
    std::vector<std::uint64_t> ids;
};
struct SetMax {
    int transfers;
};
struct SetStreams {
    int streams;
};
struct CloseConnections {};
using Command = std::variant<Submit, Cancel, Seen, SetMax, SetStreams, CloseConnections>;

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
        share_ = newShare({CURL_LOCK_DATA_DNS, CURL_LOCK_DATA_SSL_SESSION});
        if (!multi_ || !share_) {
            cleanUp();
            throw Error("libcurl を初期化できません");
        }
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
        // One connection per server and lane: requests beyond what a server allows on it wait for it
        // inside libcurl rather than open another.
        if (!viaProxy_)
            curl_multi_setopt(multi, CURLMOPT_MAX_HOST_CONNECTIONS, 1L);
        return multi;
    }

    void cleanUp()
    {
        for (auto& [easy, active] : active_)
            curl_multi_remove_handle(multi_, easy);
        // The transfers let go of the shares before these close.
        active_.clear();
        servers_.clear();
        if (multi_)
            curl_multi_cleanup(multi_);
        multi_ = nullptr;
        share_.reset();
    }

    // libcurl 7.88 closes the connections of its own cache only with the multi handle that holds them.
    void renewMulti()
    {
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

    // Ends the connections of a server none of whose requests is under way.
    void shutDownSockets(const HostKey& key)
    {
        for (auto it = sockets_.begin(); it != sockets_.end();) {
            if (it->second.server != key) {
                ++it;
            } else if (!stillConnected(it->first, it->second)) {
                it = sockets_.erase(it);
            } else {
                ::shutdown(it->first, SHUT_RDWR);
                ++it;
            }
        }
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
                } else if (auto* seen = std::get_if<Seen>(&command)) {
                    see(seen->ids);
                    // At once, before the commands after it: what connections stay then follows from
                    // the order of the client's calls alone, never from how many of them one wake-up found.
                    closeFinished();
                } else if (auto* max = std::get_if<SetMax>(&command)) {
                    maxTransfers_ = std::max(1, max->transfers);
                } else if (auto* streams = std::get_if<SetStreams>(&command)) {
                    maxStreams_ = std::clamp(streams->streams, 1, kMaxStreams);
                } else if (std::holds_alternative<CloseConnections>(command)) {
                    // At once when nothing else is under way, so that requests submitted after this
                    // find fresh connections, not ones about to close.
                    endBodyReads();
                    closeWhenIdle_ = true;
                }
            }
            if (closeWhenIdle_)
                closeIdle();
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
            releaseAbandoned();
            resumeBodies();
            for (FetchOutcome& outcome : outcomes_)
                deliver_(std::move(outcome));
            outcomes_.clear();
            closeFinished();
            if (closeWhenIdle_)
                closeIdle();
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

    // Whether `server` may have one more request now: more than one at once only on a multiplexed
    // connection, or past requests that are stuck.
    bool hasRoom(const HostKey& key, Clock::time_point now) const
    {
        const auto found = servers_.find(key);
        if (found == servers_.end())
            return true;
        const Server& server = found->second;
        if (!server.dead.empty())
            return true; // its requests fail at once
        if (server.freshWaiting > 0 || now < server.notBefore)
            return false;
        if (server.multiplexes && !viaProxy_)
            return server.inFlight < maxStreams_ && (maxStreams_ == 1 || !waitsForAStream(server));
        return server.inFlight == 0 || allStuck(server, now);
    }

    // Whether a request of `server` waits inside libcurl for a stream, the server allowing fewer at
    // once than we would send: then nothing more is handed over, since libcurl 7.88 does not keep the
    // order of the requests that wait, and may take a second connection for one of them.
    bool waitsForAStream(const Server& server) const
    {
        for (CURL* easy : server.active) {
            if (!active_.at(easy).chain)
                continue;
            // A request gets its connection (and a local port) only once it has a stream on it.
            long port = 0;
            curl_easy_getinfo(easy, CURLINFO_LOCAL_PORT, &port);
            if (port == 0)
                return true;
        }
        return false;
    }

    static Clock::time_point passesAt(const Active& active)
    {
        return active.chain->hopStarted + milliseconds(passMilliseconds(active.chain->job));
    }

    // Whether every request of a server that takes one at a time is stuck: sent, and not a byte of its
    // answer for passMilliseconds. Then the next may pass them on a connection of its own, so that a
    // page that never answers costs its own time-out rather than its neighbours'. Only while nothing
    // comes on any of its connections: at most one of them at a time carries an answer. Not after a
    // request of the server timed out with nothing from it since: that server may be down.
    bool allStuck(const Server& server, Clock::time_point now) const
    {
        if (server.timeOuts > 0 || server.inFlight >= kLanes)
            return false;
        return std::all_of(server.active.begin(), server.active.end(), [&](CURL* easy) {
            const Active& active = active_.at(easy);
            return active.chain && !active.transfer->heardFromServer() && active.transfer->requestSent() &&
                   now >= passesAt(active);
        });
    }

    // The server whose first waiting request comes first, among the servers with room for one more.
    // With more than one slot, an https server whose connection is up goes before one that needs a new
    // connection: then no more TLS connections are open at once than there are slots, rather than one
    // to every server of the list, at some 100 KB each. A plain connection costs little, and its server
    // keeps the list's order, which starts the new connections sooner; with one slot every server does.
    std::vector<ChainPtr>* nextQueue(Clock::time_point now)
    {
        std::vector<ChainPtr>* best = nullptr;
        bool bestConnected = false;
        for (auto& [server, queue] : waiting_) {
            if (queue.empty() || !hasRoom(server, now))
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
        return active.chain->hopStarted + milliseconds(stallMilliseconds(active.chain->job));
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
    int fetching(Clock::time_point now) const
    {
        return static_cast<int>(std::count_if(active_.begin(), active_.end(),
                                              [&](const auto& entry) { return !stalled(entry.second, now); }));
    }

    bool hasSlot(int fetching) const
    {
        return fetching < maxTransfers_ && static_cast<int>(active_.size()) < maxTransfers_ * kRequestsPerSlot;
    }

    bool canAdmit()
    {
        const Clock::time_point now = Clock::now();
        return hasSlot(fetching(now)) && nextQueue(now);
    }

    // Until the next thing that makes room: a request that stalls, while requests wait for a slot; a
    // server's requests all stuck, or its wait over, while its next request waits for it.
    int pollMilliseconds() const
    {
        if (waiting_.empty())
            return kPollMilliseconds;
        const Clock::time_point now = Clock::now();
        long soonest = kPollMilliseconds;
        const auto until = [&](Clock::time_point then) {
            soonest = std::min<long>(soonest, duration_cast<milliseconds>(then - now).count() + 1);
        };
        for (const auto& [easy, active] : active_) {
            if (active.chain && !active.transfer->heardFromServer() && !stalled(active, now))
                until(stallsAt(active));
        }
        for (const auto& [key, queue] : waiting_) {
            const auto found = servers_.find(key);
            if (found == servers_.end())
                continue;
            const Server& server = found->second;
            if (now < server.notBefore) {
                until(server.notBefore);
                continue;
            }
            if (server.multiplexes || server.timeOuts > 0 || server.active.empty())
                continue;
            Clock::time_point latest = now;
            bool waits = true;
            for (CURL* easy : server.active) {
                const Active& active = active_.at(easy);
                waits = waits && active.chain && !active.transfer->heardFromServer();
                if (active.chain)
                    latest = std::max(latest, passesAt(active));
            }
            if (waits && latest > now)
                until(latest);
        }
        return static_cast<int>(std::max(1L, soonest));
    }

    void admit()
    {
        const Clock::time_point now = Clock::now();
        int taken = fetching(now);
        while (hasSlot(taken)) {
            std::vector<ChainPtr>* queue = nextQueue(now);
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

    // The lane for a server's next request: where its latest went, unless a request is on that one
    // still; then a lane none of its requests is on, for a connection of its own.
    static int laneFor(const Server& server)
    {
        if (server.onLane[server.home] == 0 || server.multiplexes)
            return server.home;
        const auto free = std::find(server.onLane.begin(), server.onLane.end(), 0);
        return free == server.onLane.end() ? server.home : static_cast<int>(free - server.onLane.begin());
    }

    void start(ChainPtr chain)
    {
        const long left = chain->job.headerMilliseconds - chain->spentMilliseconds;
        if (left <= 0)
            return fail(*chain, FailureText(FailureKind::NoAnswerInTime, {}), {});
        Server& server = servers_[chain->server];
        const int lane = laneFor(server);
        // Lanes other than the first keep their connections apart from the pool's cache, in one of their own.
        if (lane > 0 && !server.lanes[lane])
            server.lanes[lane] = newShare({CURL_LOCK_DATA_CONNECT, CURL_LOCK_DATA_DNS, CURL_LOCK_DATA_SSL_SESSION});
        CURLSH* share = lane > 0 ? server.lanes[lane].get() : share_.get();
        if (!share)
            return fail(*chain, "libcurl を初期化できません", {});
        auto owner = std::make_unique<SocketOwner>(SocketOwner{&sockets_, chain->server});
        std::unique_ptr<Transfer> transfer;
        try {
            const TransferOptions options{chain->job.connectMilliseconds,
                                          left,
                                          chain->job.certificateAuthorities,
                                          share,
                                          chain->job.requestFields,
                                          chain->job.bodyRule,
                                          chain->freshConnection,
                                          &budget_,
                                          chain->server};
            transfer = std::make_unique<Transfer>(chain->url, options);
            CURL* h = transfer->handle();
            if (curl_easy_setopt(h, CURLOPT_OPENSOCKETFUNCTION, openSocket) != CURLE_OK ||
                curl_easy_setopt(h, CURLOPT_OPENSOCKETDATA, owner.get()) != CURLE_OK ||
                curl_easy_setopt(h, CURLOPT_CLOSESOCKETFUNCTION, closeSocket) != CURLE_OK ||
                curl_easy_setopt(h, CURLOPT_CLOSESOCKETDATA, &sockets_) != CURLE_OK)
                throw Error("libcurl の設定に失敗しました");
            if (const CURLMcode status = curl_multi_add_handle(multi_, h); status != CURLM_OK)
                throw Error(curl_multi_strerror(status));
        } catch (const std::exception& e) {
            return fail(*chain, e.what(), {});
        }
        chain->hopStarted = Clock::now();
        ++server.inFlight;
        ++server.onLane[lane];
        server.home = lane;
        const bool fresh = chain->freshConnection;
        if (fresh)
            ++server.freshWaiting;
        CURL* easy = transfer->handle();
        server.active.push_back(easy);
        HostKey key = chain->server;
        active_.emplace(easy,
                        Active{std::move(chain), std::move(transfer), std::move(owner), std::move(key), lane, fresh});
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
        Server& server = servers_[active.server];
        server.multiplexes = active.transfer->multiplexed();
        const Clock::time_point now = Clock::now();
        chain->spentMilliseconds += static_cast<long>(duration_cast<milliseconds>(now - chain->hopStarted).count());
        if (active.freshConnection) {
            // Its new connection is up and answering: the server's other requests may use it.
            active.freshConnection = false;
            --server.freshWaiting;
        }
        const bool answered = result.kind != TransferResult::Kind::Failure;
        if (answered) {
            // The server is up, whatever became of the pages it left unanswered.
            server.lastAnswer = now;
            server.timeOuts = 0;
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
        server.connected = answered;
        switch (result.kind) {
        case TransferResult::Kind::Answer: {
            const std::vector<std::string> lines = SplitHeaderLines(result.header);
            const auto wallClock = std::chrono::system_clock::now();
            if (const std::optional<AskAgain> again = AskAgainOf(lines, wallClock)) {
                if (waitForServer(*chain, active.server, *again))
                    return enqueue(std::move(chain));
                // Longer than that: the page fails with the time, and the server's other pages with it,
                // as those of a server that is down.
                std::string reason = AskAgainFailure(lines, again->at, wallClock);
                giveUp(active.server, reason);
                return fail(*chain, std::move(reason), std::move(result.header));
            }
            if (HeldBody held = active.transfer->takeHeld(); held.bytes() > 0)
                heldBodies_.insert_or_assign(chain->job.id, std::move(held));
            outcomes_.push_back({chain->job.id,
                                 true,
                                 std::move(result.header),
                                 {},
                                 std::move(result.body),
                                 result.bodyCut,
                                 active.transfer->multiplexed(),
                                 result.bodyRead,
                                 chain->redirects > 0 ? chain->url : std::string()});
            return noteOutcome(*chain);
        }
        case TransferResult::Kind::Failure: {
            // A page asked before the server's last answer ran out of time alone: the server is up.
            const bool nothingSince = !server.lastAnswer || *server.lastAnswer < chain->hopStarted;
            if (serverIsDown(result.failureKind) || (result.failureKind == FailureKind::NoAnswerInTime &&
                                                     nothingSince && ++server.timeOuts >= kTimeOutsOfADeadServer))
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

    // A busy server's answer asks for a wait (429, 503 with Retry-After): one short enough, and within
    // the page's deadline, is waited for once, with all of the server's requests; then true, and the
    // page goes back to wait its turn.
    bool waitForServer(Chain& chain, const HostKey& key, const AskAgain& again)
    {
        if (chain.waitedForServer || again.wait > kLongestRetryAfter ||
            chain.spentMilliseconds + again.wait.count() >= chain.job.headerMilliseconds)
            return false;
        chain.waitedForServer = true;
        chain.spentMilliseconds += static_cast<long>(again.wait.count());
        Server& server = servers_[key];
        server.notBefore = std::max(server.notBefore, Clock::now() + again.wait);
        return true;
    }

    // A server that is down costs one failure, not one per page: its waiting pages fail at once with
    // the same words, and so do its requests under way that have heard nothing, and any that come for
    // it later in this run.
    void giveUp(const HostKey& key, const std::string& reason)
    {
        Server& server = servers_[key];
        server.dead = reason;
        for (CURL* easy : server.active) {
            Active& active = active_.at(easy);
            if (active.chain && !active.transfer->heardFromServer()) {
                fail(*active.chain, reason, {});
                active.chain.reset();
                abandoned_.push_back(easy);
            }
        }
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
        noteOutcome(chain);
    }

    // An outcome for the client, who may ask its server for more once it has seen it.
    void noteOutcome(const Chain& chain)
    {
        ++servers_[chain.server].unseen;
        unseen_[chain.job.id] = chain.server;
    }

    void see(const std::vector<std::uint64_t>& ids)
    {
        for (const std::uint64_t id : ids) {
            heldBodies_.erase(id);
            const auto found = unseen_.find(id);
            if (found == unseen_.end())
                continue;
            if (const auto server = servers_.find(found->second); server != servers_.end()) {
                --server->second.unseen;
                touched_.insert(found->second);
            }
            unseen_.erase(found);
        }
    }

    // Takes a transfer off libcurl: one still under way ends there, its stream reset on a multiplexed
    // connection, its connection closed otherwise.
    std::map<CURL*, Active>::iterator release(std::map<CURL*, Active>::iterator it)
    {
        curl_multi_remove_handle(multi_, it->first);
        const auto server = servers_.find(it->second.server);
        if (server != servers_.end()) {
            Server& s = server->second;
            --s.inFlight;
            --s.onLane[it->second.lane];
            if (it->second.freshConnection)
                --s.freshWaiting;
            std::erase(s.active, it->first);
            touched_.insert(it->second.server);
        }
        return active_.erase(it);
    }

    // Bodies that waited for the budget try again once bytes were freed or a reader left.
    void resumeBodies()
    {
        if (!budget_.takeChanged())
            return;
        for (auto& [easy, active] : active_)
            active.transfer->resume();
    }

    // Transfers whose pages were failed while they waited: they end now.
    void releaseAbandoned()
    {
        for (CURL* easy : std::exchange(abandoned_, {})) {
            if (const auto found = active_.find(easy); found != active_.end())
                release(found);
        }
    }

    void drop(const std::vector<std::uint64_t>& ids)
    {
        const std::set<std::uint64_t> gone(ids.begin(), ids.end());
        for (auto it = active_.begin(); it != active_.end();)
            it = it->second.chain && gone.count(it->second.chain->job.id) ? release(it) : std::next(it);
        for (auto it = waiting_.begin(); it != waiting_.end();) {
            std::erase_if(it->second, [&](const ChainPtr& chain) { return gone.count(chain->job.id) > 0; });
            if (it->second.empty())
                touched_.insert(it->first);
            it = it->second.empty() ? waiting_.erase(it) : std::next(it);
        }
        // Outcomes not yet handed over never will be, so they will never be seen either.
        std::erase_if(outcomes_, [&](const FetchOutcome& outcome) { return gone.count(outcome.id) > 0; });
        see({gone.begin(), gone.end()});
    }

    // Bodies read only to keep their connections, which are about to close.
    void endBodyReads()
    {
        for (auto it = active_.begin(); it != active_.end();)
            it = it->second.chain ? std::next(it) : release(it);
    }

    // Closes the connections of a server with no request under way. Through a proxy the first lane's
    // connections lead to the proxy, for every server: they wait for the run's end.
    void closeLanes(const HostKey& key, Server& server)
    {
        for (Share& lane : server.lanes)
            lane.reset();
        if (!viaProxy_)
            shutDownSockets(key);
        server.connected = false;
    }

    // A server none of whose pages is left, and whose outcomes the client has all seen without asking
    // it for more (a page whose text changed is asked twice, the second time after the client read the
    // first answer): its connections close now, a body read only to keep one ending with it, rather
    // than wait idle for the run's end.
    void closeFinished()
    {
        for (const HostKey& key : std::exchange(touched_, {})) {
            const auto found = servers_.find(key);
            if (found == servers_.end() || found->second.unseen > 0 || waiting_.count(key))
                continue;
            Server& server = found->second;
            const bool pagesUnderWay = std::any_of(server.active.begin(), server.active.end(),
                                                   [&](CURL* easy) { return active_.at(easy).chain != nullptr; });
            if (pagesUnderWay)
                continue;
            while (!server.active.empty())
                release(active_.find(server.active.back()));
            closeLanes(key, server);
        }
        touched_.clear(); // the releases above add their own servers, which are closed already
    }

    // After closeConnections, once no request is under way: the pool's cache closes, and so does every
    // lane's with what the pool knew of its server, for a fresh start. A server still waiting to be
    // asked again keeps what it said.
    void closeIdle()
    {
        if (!active_.empty())
            return;
        closeWhenIdle_ = false;
        renewMulti();
        std::erase_if(servers_, [&](const auto& entry) { return !waiting_.count(entry.first); });
        std::erase_if(unseen_, [&](const auto& entry) { return !servers_.count(entry.second); });
    }

    std::function<void(FetchOutcome)> deliver_;
    const bool viaProxy_;
    // Bodies read and handed on are held under it until the client has seen them; it goes after
    // every transfer and outcome that holds some.
    BodyBudget budget_{kMaxBodiesHeld};
    std::map<std::uint64_t, HeldBody> heldBodies_;
    CURLM* multi_ = nullptr; // swapped only by the worker, under mutex_
    Share share_;            // host names and TLS sessions, for the first lane of every server
    OpenSockets sockets_;    // the sockets libcurl has open, by server: those of the shares too

    std::mutex mutex_;
    std::vector<Command> commands_;
    bool stopping_ = false;

    // The worker thread's own.
    std::map<HostKey, std::vector<ChainPtr>> waiting_;
    std::map<HostKey, Server> servers_;
    std::map<CURL*, Active> active_;
    std::vector<FetchOutcome> outcomes_;
    std::map<std::uint64_t, HostKey> unseen_; // outcomes handed over that the client has not yet seen
    std::set<HostKey> touched_;               // servers that may have finished since the last look
    std::vector<CURL*> abandoned_;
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

void FetchPool::seen(std::vector<std::uint64_t> ids)
{
    worker_->post(Seen{std::move(ids)});
}

void FetchPool::closeConnections()
{
    worker_->post(CloseConnections{});
}

} // namespace koushin
