/*
 * Turns the fetch of a page into one titleFetched signal, with pending_ holding the ids still owed
 * one: an id leaves it when cancelled or when its result comes, whichever is first.
 */
#include "check/TitleFetch.h"

#include "check/AnswerHead.h"
#include "check/HttpClient.h"
#include "check/PageTitle.h"

#include <vector>

namespace koushin {

TitleFetch::TitleFetch(QObject* parent) : QObject(parent), http_(std::make_unique<HttpClient>())
{
    http_->setHeaderDeadline(kHeaderDeadlineMs);
    connect(http_.get(), &HttpClient::fetched, this, &TitleFetch::onFetched);
}

TitleFetch::~TitleFetch() = default;

std::uint64_t TitleFetch::fetch(const QString& address)
{
    // No validators: the page is asked whole, so its answer always has the body its title is in.
    const std::uint64_t id = http_->fetch(address);
    pending_.insert(id);
    return id;
}

void TitleFetch::cancel(std::uint64_t id)
{
    if (pending_.remove(id))
        http_->cancelFetch(id);
}

void TitleFetch::cancelAll()
{
    // Copied out because pending_ is emptied before the client is told: a result arriving
    // meanwhile finds no id and is dropped.
    const std::vector<std::uint64_t> ids(pending_.cbegin(), pending_.cend());
    pending_.clear();
    if (!ids.empty())
        http_->cancelFetches(ids);
}

void TitleFetch::onFetched(const FetchResult& result)
{
    // Removed before any signal goes out, so a slot calling pending() no longer counts this fetch.
    if (!pending_.remove(result.id))
        return;
    if (!result.answered) {
        Q_EMIT titleFetched(result.id, {}, QString::fromStdString(result.error));
        return;
    }
    const AnswerHead head = AnswerHead::Read(result.header);
    const QString title =
        result.bodyRead ? TitleOfPage(result.body, QByteArray::fromStdString(head.contentType)) : QString();
    // The status code is not looked at: a 404 page with a title reports that title and no failure,
    // a 200 page without one reports its status line.
    Q_EMIT titleFetched(result.id, title, title.isEmpty() ? QString::fromStdString(head.statusLine) : QString());
}

} // namespace koushin
