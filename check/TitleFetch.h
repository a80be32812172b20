#pragma once

#include <QObject>
#include <QSet>
#include <QString>

#include <cstdint>
#include <memory>

namespace koushin {

class HttpClient;
struct FetchResult;

// Fetches pages' own titles in the background, many servers at once, over an HTTP client of its
// own, so that a check under way and the titles never wait for each other.
class TitleFetch : public QObject {
    Q_OBJECT

public:
    explicit TitleFetch(QObject* parent = nullptr);
    ~TitleFetch() override;

    // The client, for its limits and certificates (tests trust their own authority through it).
    HttpClient& http() { return *http_; }

    // Starts fetching the title of the page at `address` and returns at once; titleFetched tells the
    // end, never from within this call.
    std::uint64_t fetch(const QString& address);
    void cancel(std::uint64_t id);
    void cancelAll();
    // How many fetches have not ended yet.
    int pending() const { return int(pending_.size()); }

    // A title is seldom worth a long wait: the header of the page's answer within this time.
    static constexpr int kHeaderDeadlineMs = 10000;

Q_SIGNALS:
    // `title` is empty when the page has none, or could not be fetched (`failure` then says why).
    void titleFetched(std::uint64_t id, const QString& title, const QString& failure);

private:
    void onFetched(const FetchResult& result);

    std::unique_ptr<HttpClient> http_;
    QSet<std::uint64_t> pending_;
};

} // namespace koushin
