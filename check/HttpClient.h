#pragma once

#include "check/FetchPool.h"
#include "check/Validators.h"

#include <QByteArray>
#include <QObject>
#include <QString>

#include <cstdint>
#include <deque>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

namespace koushin {

// The end of one fetch, on the thread that owns the client.
struct FetchResult {
    std::uint64_t id = 0;
    bool answered = false;    // false: the fetch failed, see `error`
    std::string header;       // the last header block received, complete or cut short
    std::string error;        // for a failure, in the user's words: "<address> を取得できません: <why>"
    QByteArray body;          // for an answer whose header cannot tell whether the page changed
    bool bodyCut = false;     // the body went on past what was read
    bool multiplexed = false; // it came over HTTP/2
    bool bodyRead = false;    // `body` is the body, read for the page's text
    QString finalAddress;     // after redirects, the address that answered; empty when there were none
};

// Fetches pages' answers, many servers at once over one connection per server, kept from one page
// to the next (see FetchPool). A body is read only when the header cannot tell whether the page
// changed (see Transfer), so a page that tells by its header costs just that. Redirects are followed here, not by
// libcurl, so that a redirect's body is never waited for either and every target's scheme is checked.
class HttpClient : public QObject {
    Q_OBJECT

public:
    HttpClient();
    ~HttpClient() override;

    void setTimeOut(int milliseconds);        // host lookup + connect, per request
    void setHeaderDeadline(int milliseconds); // whole header block of the whole redirect chain
    void setMaxTransfers(int transfers);      // requests at once over all servers
    void setMaxStreams(int streams);          // requests at once on one HTTP/2 connection, 1..kMaxStreams
    // Certificates to trust for https instead of the system's store (a test's own authority, say).
    // Verification itself always stays on.
    void setCertificateAuthorities(const QString& pemFile);
    int timeOut() const { return timeOut_; }
    int headerDeadline() const { return headerDeadline_; }

    // A list of up to 64 servers is asked in one wave.
    static constexpr int kDefaultMaxTransfers = 64;
    static constexpr int kMaxStreams = 6;
    static constexpr int kDefaultHeaderDeadline = 30000;

    // Starts one GET and returns at once; `fetched` reports its end later, never from within this
    // call. Where requests wait for the same server, the lower priority goes first. The address is
    // read as a browser reads it (see prepareRequestAddress); messages show it masked.
    // An answer that `validators.bodyRule` says needs no body is settled at its header.
    std::uint64_t fetch(const QString& address, int priority = 0, const Validators& validators = {});
    // Stops a fetch at once; nothing more is reported of it.
    void cancelFetch(std::uint64_t id);
    // Stops all of them at once: none of them starts while the others are being stopped.
    void cancelFetches(const std::vector<std::uint64_t>& ids);
    // Closes the connections kept for the next page, as soon as no fetch is under way.
    void closeConnections();

Q_SIGNALS:
    void fetched(const koushin::FetchResult& result);

private:
    // Results cross from the worker thread in a queue of their own; one queued call hands on all that
    // have come, so a busy run wakes this thread once per batch rather than once per page.
    void deliverLater(FetchResult result);
    Q_INVOKABLE void deliverReady();
    // Fetches started in one go (a whole run's) reach the pool as one batch, on the next turn of
    // the event loop.
    Q_INVOKABLE void sendUnsent();

    std::unique_ptr<FetchPool> pool_;
    std::vector<FetchJob> unsent_;
    std::uint64_t lastId_ = 0;
    int timeOut_ = 5000;
    int headerDeadline_ = kDefaultHeaderDeadline;
    std::string certificateAuthorities_;
    // The address of each fetch under way as messages show it; the worker thread reads it too.
    std::mutex shownMutex_;
    std::map<std::uint64_t, QString> shown_;
    std::deque<FetchResult> ready_; // guarded by shownMutex_ too
};

} // namespace koushin

Q_DECLARE_METATYPE(koushin::FetchResult)
