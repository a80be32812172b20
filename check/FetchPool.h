#pragma once

#include "check/Address.h"
#include "check/AnswerHead.h"

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

namespace koushin {

// One page to fetch: its first address and what its requests need.
struct FetchJob {
    std::uint64_t id = 0;
    int priority = 0;                // lower goes first where requests wait for the same server or for a free slot
    std::string url;                 // as prepared for the wire
    HostKey server;                  // the server `url` names
    long connectMilliseconds = 5000; // a new connection's host lookup and connect
    long headerMilliseconds = 30000; // the header block of the whole redirect chain, time on the wire
    std::string certificateAuthorities;
    std::vector<std::string> requestFields; // conditional request fields, for the page's own address
    BodyRule bodyRule;                      // what tells whether the answer's body is needed
    bool multiplexedBefore = false;         // the page came over HTTP/2 last time: its server may take streams at once
};

// How a job ended.
struct FetchOutcome {
    std::uint64_t id = 0;
    bool answered = false; // false: a failure, see `reason`
    std::string header;    // the last block received, complete or cut short
    std::string reason;    // for a failure: why, without the address
    std::string body;      // for an answer read by its body: up to Transfer::kMaxBodyBytes of it
    bool bodyCut = false;
    bool multiplexed = false; // the answer came over HTTP/2
    bool bodyRead = false;    // `body` is the body, read for the page's text
    std::string finalUrl;     // after redirects, the address that answered; empty when there were none
};

// Fetches many pages at once on one worker thread, with one connection at a time to each server
// (scheme, host and port of each request, redirect hops included), kept from one of its pages to the
// next, so that no site sees a burst (which sites answer with "429 Too Many Requests" or worse) and
// each page costs a round trip rather than a new connection. Over HTTP/1.1 a server gets one request
// at a time, unless its requests under way are stuck (sent, and no answer for a while): then the next
// passes them on a connection of its own, a few of them at most. A server that multiplexes (HTTP/2)
// gets up to the streams limit at once on its one connection, or fewer when it asks for fewer. Waiting
// requests go out lowest priority first, for a server and for the slots alike. Through a proxy from
// the environment, every server gets one request at a time, since there all connections lead to the
// proxy. A server's connections close once it has nothing left to do and the client has seen all its
// outcomes, since the client may ask again after reading one.
class FetchPool {
public:
    // `deliver` is called on the worker thread with every outcome, except for cancelled jobs.
    explicit FetchPool(std::function<void(FetchOutcome)> deliver);
    ~FetchPool();
    FetchPool(const FetchPool&) = delete;
    FetchPool& operator=(const FetchPool&) = delete;

    void setMaxTransfers(int transfers); // requests in flight at once over all servers
    void setMaxStreams(int streams);     // requests at once on one multiplexed connection, 1..kMaxStreams
    // Jobs submitted together are all known before the first starts, so each server's last request
    // can be told.
    void submit(std::vector<FetchJob> jobs);
    // Their requests stop at once; nothing of them is delivered. Jobs cancelled together go in one
    // step, so that none of them starts while the others are being cancelled.
    void cancel(std::vector<std::uint64_t> ids);
    // The client has handled these outcomes, and submitted whatever they made it ask for.
    void seen(std::vector<std::uint64_t> ids);
    // Closes the kept connections as soon as no request is under way: at once, when none is.
    void closeConnections();

    static constexpr int kMaxRedirects = 10;
    static constexpr int kMaxStreams = 6;

private:
    class Worker;
    std::unique_ptr<Worker> worker_;
};

} // namespace koushin
