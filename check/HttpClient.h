#pragma once

#include "pages/Error.h"

#include <QString>

#include <memory>
#include <string>

namespace koushin {

// What a Get throws when cancel() ended it.
class Cancelled : public Error {
public:
    Cancelled();
};

// Fetches only the header block of a page's answer: the body is never waited for, so a page of any
// size costs just its header. Redirects are followed here, not by libcurl, so that a redirect's body
// is never read either and every target's scheme is checked.
class HttpClient {
public:
    HttpClient();
    ~HttpClient();
    HttpClient(const HttpClient&) = delete;
    HttpClient& operator=(const HttpClient&) = delete;

    void setTimeOut(int milliseconds);        // host lookup + connect, per request
    void setHeaderDeadline(int milliseconds); // whole header block of the whole redirect chain
    // Certificates to trust for https instead of the system's store (a test's own authority, say).
    // Verification itself always stays on.
    void setCertificateAuthorities(const QString& pemFile);

    // Sends one GET as HTTP/1.0 and returns once the final answer's header block is complete; throws
    // Error on failure. While it waits, the calling thread's Qt event loop keeps running, so a window
    // repaints. Must be called from the thread that owns the QObjects.
    void Get(const QString& address);

    const std::string& Header() const { return header_; } // header block of the last answer received

    // Ends a Get that is waiting (called from the same thread, e.g. from an event handled inside Get's
    // event loop); that Get then throws Cancelled at once.
    void cancel();

private:
    struct Session; // the libcurl side, kept out of this header

    std::unique_ptr<Session> session_;
    int timeOut_ = 5000;
    int headerDeadline_ = 30000;
    std::string certificateAuthorities_;
    std::string header_;
};

} // namespace koushin
