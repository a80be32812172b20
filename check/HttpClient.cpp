#include "check/HttpClient.h"

#include "check/Address.h"
#include "check/FetchPool.h"
#include "core/Error.h"

#include <QMetaObject>

#include <algorithm>
#include <mutex>
#include <utility>

namespace koushin {

static_assert(HttpClient::kMaxStreams == FetchPool::kMaxStreams);

HttpClient::HttpClient()
{
    qRegisterMetaType<FetchResult>();
    // The worker's outcomes cross to this object's thread through its event queue.
    pool_ = std::make_unique<FetchPool>([this](FetchOutcome outcome) {
        std::string error;
        {
            const std::lock_guard lock(shownMutex_);
            const auto found = shown_.find(outcome.id);
            if (found != shown_.end()) {
                if (!outcome.answered)
                    error = cannotFetch(found->second, outcome.reason);
                shown_.erase(found);
            }
        }
        deliverLater({outcome.id, outcome.answered, std::move(outcome.header), std::move(error),
                      QByteArray::fromStdString(outcome.body), outcome.bodyCut, outcome.multiplexed, outcome.bodyRead,
                      QString::fromStdString(outcome.finalUrl)});
    });
    pool_->setMaxTransfers(kDefaultMaxTransfers);
}

// The pool goes first, so no outcome arrives for an object that is gone.
HttpClient::~HttpClient()
{
    // Members are destroyed in reverse order, so without this the mutex and both containers would
    // go before the pool whose callback uses them.
    pool_.reset();
}

void HttpClient::setTimeOut(int milliseconds)
{
    timeOut_ = milliseconds;
}

void HttpClient::setHeaderDeadline(int milliseconds)
{
    headerDeadline_ = milliseconds;
}

void HttpClient::setMaxTransfers(int transfers)
{
    pool_->setMaxTransfers(transfers);
}

void HttpClient::setMaxStreams(int streams)
{
    pool_->setMaxStreams(streams);
}

void HttpClient::setCertificateAuthorities(const QString& pemFile)
{
    certificateAuthorities_ = pemFile.toStdString();
}

void HttpClient::deliverLater(FetchResult result)
{
    bool first = false;
    {
        const std::lock_guard lock(shownMutex_);
        // Only the push onto an empty queue posts a call; later ones ride along until deliverReady
        // swaps the queue empty.
        first = ready_.empty();
        ready_.push_back(std::move(result));
    }
    if (first)
        QMetaObject::invokeMethod(this, "deliverReady", Qt::QueuedConnection);
}

void HttpClient::deliverReady()
{
    std::deque<FetchResult> batch;
    {
        const std::lock_guard lock(shownMutex_);
        batch.swap(ready_);
    }
    std::vector<std::uint64_t> ids;
    ids.reserve(batch.size());
    for (const FetchResult& result : batch) {
        ids.push_back(result.id);
        Q_EMIT fetched(result);
    }
    // The bodies go before word that they were seen, which frees them for the bodies waiting to be read.
    batch.clear();
    // What the answers made the receivers ask goes before word that they were seen, so that a
    // server's connection stays for a page asked again.
    sendUnsent();
    pool_->seen(std::move(ids));
}

namespace {

// A field value as it may go on the wire: one line, nothing that could end it.
bool fitsOneLine(const QString& value)
{
    return !value.isEmpty() && std::none_of(value.begin(), value.end(), [](QChar c) {
        return c == u'\r' || c == u'\n' || c == u'\0' || c.unicode() > 0x7E;
    });
}

std::vector<std::string> conditionalFields(const Validators& validators)
{
    std::vector<std::string> fields;
    // RFC 9110, section 13.1.2: If-None-Match takes a list; any ETag in it matching is a 304.
    QStringList etags;
    for (const QString& etag : validators.etags) {
        if (fitsOneLine(etag))
            etags << etag;
    }
    if (!etags.isEmpty())
        fields.push_back("If-None-Match: " + etags.join(QStringLiteral(", ")).toStdString());
    if (fitsOneLine(validators.lastModified))
        fields.push_back("If-Modified-Since: " + validators.lastModified.toStdString());
    return fields;
}

} // namespace

std::uint64_t HttpClient::fetch(const QString& address, int priority, const Validators& validators)
{
    const std::uint64_t id = ++lastId_;
    try {
        RequestAddress request = prepareRequestAddress(address);
        {
            const std::lock_guard lock(shownMutex_);
            shown_.emplace(id, request.shown);
        }
        if (unsent_.empty())
            QMetaObject::invokeMethod(this, "sendUnsent", Qt::QueuedConnection);
        unsent_.push_back({id, priority, std::move(request.url), std::move(request.host), timeOut_, headerDeadline_,
                           certificateAuthorities_, conditionalFields(validators), validators.bodyRule,
                           validators.multiplexed});
    } catch (const Error& e) {
        deliverLater({id, false, {}, e.what(), {}, false, false, false, {}});
    }
    return id;
}

void HttpClient::sendUnsent()
{
    if (!unsent_.empty())
        pool_->submit(std::exchange(unsent_, {}));
}

void HttpClient::cancelFetch(std::uint64_t id)
{
    cancelFetches({id});
}

void HttpClient::cancelFetches(const std::vector<std::uint64_t>& ids)
{
    std::vector<std::uint64_t> sent;
    for (const std::uint64_t id : ids) {
        if (std::erase_if(unsent_, [id](const FetchJob& job) { return job.id == id; }) == 0)
            sent.push_back(id);
    }
    if (!sent.empty())
        pool_->cancel(std::move(sent));
    const std::lock_guard lock(shownMutex_);
    for (const std::uint64_t id : ids)
        shown_.erase(id);
}

void HttpClient::closeConnections()
{
    sendUnsent(); // they come before the close, as they were asked for before it
    pool_->closeConnections();
}

} // namespace koushin
