#pragma once

#include "check/Address.h"

#include <cstdint>
#include <functional>
#include <memory>
#include <string>

namespace koushin {

// One page to fetch: its first address and what its requests need.
struct FetchJob {
    std::uint64_t id = 0;
    int priority = 0; // lower goes first where requests wait for the same server or for a free slot
    std::string url;   // as prepared for the wire
    HostKey server;    // the server `url` names
    long connectMilliseconds = 5000;
    long headerMilliseconds = 30000; // the header block of the whole redirect chain, time on the wire
    std::string certificateAuthorities;
};

// How a job ended.
struct FetchOutcome {
    std::uint64_t id = 0;
    bool answered = false;  // false: a failure, see `reason`
    std::string header;     // the last block received, complete or cut short
    std::string reason;     // for a failure: why, without the address
};

// Fetches many pages at once on one worker thread, with never more than one request at a time to one
// server (scheme, host and port of each request, redirect hops included), so no site sees a burst,
// which sites answer with "429 Too Many Requests" or worse.
// Waiting requests go out lowest priority first, for a server and for the slots alike.
class FetchPool {
public:
    // `deliver` is called on the worker thread with every outcome, except for cancelled jobs.
    explicit FetchPool(std::function<void(FetchOutcome)> deliver);
    ~FetchPool();
    FetchPool(const FetchPool&) = delete;
    FetchPool& operator=(const FetchPool&) = delete;

    void setMaxTransfers(int transfers); // requests in flight at once over all servers
    void submit(FetchJob job);
    void cancel(std::uint64_t id); // its requests stop at once; nothing of it is delivered

    static constexpr int kMaxRedirects = 10;

private:
    class Worker;
    std::unique_ptr<Worker> worker_;
};

} // namespace koushin
