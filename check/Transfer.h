#pragma once

#include "check/Address.h"
#include "check/HeaderBlock.h"

#include <curl/curl.h>

#include <memory>
#include <string>

namespace koushin {

// What one request needs besides its address.
struct TransferOptions {
    long connectMilliseconds = 5000; // host lookup and connection
    long totalMilliseconds = 30000;  // the whole request, up to the end of its header block
    std::string certificateAuthorities; // empty: the system's store
    CURLSH* share = nullptr;            // DNS cache and TLS sessions shared between requests
};

// How one request ended.
struct TransferResult {
    enum class Kind { Answer, Redirect, Failure };
    Kind kind = Kind::Failure;
    std::string header; // the block received, complete or cut short
    std::string reason; // for a failure: why, in the user's words, without the address
    std::string target; // for a redirect: the absolute address to ask next, prepared for the wire
    HostKey targetServer;
};

// One HTTP/1.0 GET on a libcurl easy handle, stopped as soon as the header block is complete, so the
// body is never read. Redirects are not followed here: a 3xx answer comes back as a Redirect, so the
// caller can schedule the next request like any other and check its scheme first.
class Transfer {
public:
    Transfer(const std::string& url, const TransferOptions& options);
    ~Transfer();
    Transfer(const Transfer&) = delete;
    Transfer& operator=(const Transfer&) = delete;

    CURL* handle() const { return easy_; }
    // Interprets the transfer once libcurl reports it done with `result`.
    TransferResult finish(CURLcode result);

    struct Hop; // what libcurl's callbacks see

private:
    std::unique_ptr<Hop> hop_;
    CURL* easy_ = nullptr;
};

// Sets up libcurl for the whole process, once, before any thread of ours uses it.
void initCurlOnce();

} // namespace koushin
