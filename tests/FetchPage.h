#pragma once

// One page through the client, for tests that want a single answer: the client itself only starts
// fetches and reports their ends.

#include "check/HttpClient.h"

#include <QEventLoop>
#include <QTimer>

#include <gtest/gtest.h>

#include <optional>
#include <string>

namespace koushin::test {

// Fetches `address` and waits, in an event loop of its own, for its end.
inline FetchResult fetchPage(HttpClient& client, const QString& address, int timeoutMilliseconds = 60000,
                             const Validators& validators = {})
{
    std::optional<FetchResult> result;
    std::uint64_t id = 0;
    QEventLoop loop;
    QObject::connect(&client, &HttpClient::fetched, &loop, [&](const FetchResult& r) {
        if (r.id == id) {
            result = r;
            loop.quit();
        }
    });
    QTimer::singleShot(timeoutMilliseconds, &loop, &QEventLoop::quit);
    id = client.fetch(address, 0, validators); // never reports from within the call
    loop.exec();
    if (!result) {
        ADD_FAILURE() << "no result for " << address.toStdString() << " within " << timeoutMilliseconds << " ms";
        client.cancelFetch(id);
        return {id, false, {}, "(no result in time)", {}, false, false, false, {}};
    }
    return *result;
}

// The error text of a fetch that failed, or nothing when it was answered.
inline std::optional<std::string> failureOf(const FetchResult& result)
{
    return result.answered ? std::nullopt : std::optional<std::string>(result.error);
}

} // namespace koushin::test
