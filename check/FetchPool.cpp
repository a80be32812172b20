#include "check/FetchPool.h"

#include "check/FailureWords.h"
#include "check/Transfer.h"
#include "pages/Error.h"

#include <curl/curl.h>

#include <algorithm>
#include <chrono>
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
    long spentMilliseconds = 0; // on the wire, over the hops so far
    Clock::time_point hopStarted;
    std::unique_ptr<Transfer> transfer;

    auto order() const { return std::tie(job.priority, sequence); }
};

using ChainPtr = std::unique_ptr<Chain>;

struct Submit {
    FetchJob job;
};
struct Cancel {
    std::uint64_t id;
};
struct SetMax {
    int transfers;
};
using Command = std::variant<Submit, Cancel, SetMax>;

} // namespace

class FetchPool::Worker {
public:
    explicit Worker(std::function<void(FetchOutcome)> deliver) : deliver_(std::move(deliver))
    {
        initCurlOnce(); // before our thread starts
        multi_ = curl_multi_init();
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
        }
        curl_multi_wakeup(multi_);
        thread_.join();
        cleanUp();
    }

    void post(Command command)
    {
        {
            const std::lock_guard lock(mutex_);
            commands_.push_back(std::move(command));
        }
        curl_multi_wakeup(multi_);
    }

private:
    void cleanUp()
    {
        for (auto& [easy, chain] : active_)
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
                    auto chain = std::make_unique<Chain>();
                    chain->url = submit->job.url;
                    chain->server = submit->job.server;
                    chain->job = std::move(submit->job);
                    chain->sequence = sequence++;
                    enqueue(std::move(chain));
                } else if (auto* cancel = std::get_if<Cancel>(&command)) {
                    drop(cancel->id);
                } else if (auto* max = std::get_if<SetMax>(&command)) {
                    maxTransfers_ = std::max(1, max->transfers);
                }
            }
            admit();
            int running = 0;
            curl_multi_perform(multi_, &running);
            bool finished = false;
            int left = 0;
            while (const CURLMsg* message = curl_multi_info_read(multi_, &left)) {
                if (message->msg == CURLMSG_DONE) {
                    complete(message->easy_handle, message->data.result);
                    finished = true;
                }
            }
            for (FetchOutcome& outcome : outcomes_)
                deliver_(std::move(outcome));
            outcomes_.clear();
            // A freed slot or server is taken at once, not after the next wake-up.
            if (finished && canAdmit())
                continue;
            curl_multi_poll(multi_, nullptr, 0, kPollMilliseconds, nullptr);
        }
    }

    void enqueue(ChainPtr chain)
    {
        auto& queue = waiting_[chain->server];
        const auto place = std::upper_bound(queue.begin(), queue.end(), chain,
                                            [](const ChainPtr& a, const ChainPtr& b) { return a->order() < b->order(); });
        queue.insert(place, std::move(chain));
    }

    // The server whose first waiting request comes first, among the servers nobody is talking to.
    std::vector<ChainPtr>* nextQueue()
    {
        std::vector<ChainPtr>* best = nullptr;
        for (auto& [server, queue] : waiting_) {
            if (queue.empty() || busy_.count(server))
                continue;
            if (!best || queue.front()->order() < best->front()->order())
                best = &queue;
        }
        return best;
    }

    bool canAdmit() { return static_cast<int>(active_.size()) < maxTransfers_ && nextQueue(); }

    void admit()
    {
        while (static_cast<int>(active_.size()) < maxTransfers_) {
            std::vector<ChainPtr>* queue = nextQueue();
            if (!queue)
                break;
            ChainPtr chain = std::move(queue->front());
            queue->erase(queue->begin());
            if (queue->empty())
                waiting_.erase(chain->server);
            start(std::move(chain));
        }
    }

    void start(ChainPtr chain)
    {
        const long left = chain->job.headerMilliseconds - chain->spentMilliseconds;
        if (left <= 0)
            return fail(*chain, FailureText(FailureKind::NoAnswerInTime, {}), {});
        try {
            const TransferOptions options{chain->job.connectMilliseconds, left, chain->job.certificateAuthorities,
                                          share_};
            chain->transfer = std::make_unique<Transfer>(chain->url, options);
            if (const CURLMcode status = curl_multi_add_handle(multi_, chain->transfer->handle()); status != CURLM_OK)
                throw Error(curl_multi_strerror(status));
        } catch (const std::exception& e) {
            return fail(*chain, e.what(), {});
        }
        chain->hopStarted = Clock::now();
        busy_.insert(chain->server);
        CURL* easy = chain->transfer->handle();
        active_.emplace(easy, std::move(chain));
    }

    void complete(CURL* easy, CURLcode code)
    {
        const auto found = active_.find(easy);
        if (found == active_.end())
            return;
        ChainPtr chain = std::move(found->second);
        active_.erase(found);
        curl_multi_remove_handle(multi_, easy);
        busy_.erase(chain->server);
        using std::chrono::duration_cast, std::chrono::milliseconds;
        chain->spentMilliseconds +=
            static_cast<long>(duration_cast<milliseconds>(Clock::now() - chain->hopStarted).count());

        TransferResult result;
        try {
            result = chain->transfer->finish(code);
        } catch (const std::exception& e) {
            result = {TransferResult::Kind::Failure, {}, e.what(), {}, {}};
        }
        chain->transfer.reset();
        switch (result.kind) {
        case TransferResult::Kind::Answer:
            outcomes_.push_back({chain->job.id, true, std::move(result.header), {}});
            return;
        case TransferResult::Kind::Failure:
            return fail(*chain, std::move(result.reason), std::move(result.header));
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

    void fail(const Chain& chain, std::string reason, std::string header)
    {
        outcomes_.push_back({chain.job.id, false, std::move(header), std::move(reason)});
    }

    void drop(std::uint64_t id)
    {
        for (auto it = active_.begin(); it != active_.end(); ++it) {
            if (it->second->job.id == id) {
                curl_multi_remove_handle(multi_, it->first);
                busy_.erase(it->second->server);
                active_.erase(it);
                break;
            }
        }
        for (auto it = waiting_.begin(); it != waiting_.end();) {
            std::erase_if(it->second, [id](const ChainPtr& chain) { return chain->job.id == id; });
            it = it->second.empty() ? waiting_.erase(it) : std::next(it);
        }
        std::erase_if(outcomes_, [id](const FetchOutcome& outcome) { return outcome.id == id; });
    }

    std::function<void(FetchOutcome)> deliver_;
    CURLM* multi_ = nullptr;
    CURLSH* share_ = nullptr;

    std::mutex mutex_;
    std::vector<Command> commands_;
    bool stopping_ = false;

    // The worker thread's own.
    std::map<HostKey, std::vector<ChainPtr>> waiting_;
    std::set<HostKey> busy_;
    std::map<CURL*, ChainPtr> active_;
    std::vector<FetchOutcome> outcomes_;
    int maxTransfers_ = 32;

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

void FetchPool::submit(FetchJob job)
{
    worker_->post(Submit{std::move(job)});
}

void FetchPool::cancel(std::uint64_t id)
{
    worker_->post(Cancel{id});
}

} // namespace koushin
