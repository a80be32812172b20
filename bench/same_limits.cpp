// libcurl asked the way koushin asks, as a yardstick for it: the pages of a list (one address a line,
// in list order) with at most TRANSFERS requests in flight in all, at most PER_SERVER at once on one
// server (scheme, host and port) and one connection per server, kept from page to page: one request
// at a time on it over HTTP/1.1, or the server's pages as streams on it over HTTP/2 (asked by ALPN).
// Waiting pages start in list order. As koushin does, TLS sessions are shared, and the system's CA
// bundle verifies alone (with a certificate folder set, libcurl 7.88 reads the store again for every
// handshake rather than keep it cached). Every answer must be 200; the exit status is 1 otherwise.
// Usage: same_limits 1.1|2 PER_SERVER TRANSFERS LIST
#include <curl/curl.h>

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <iostream>
#include <map>
#include <string>
#include <vector>

namespace {

// Scheme, host and port of an address: everything before the path.
std::string serverOf(const std::string& url)
{
    const auto start = url.find("://");
    const auto path = url.find('/', start == std::string::npos ? 0 : start + 3);
    return url.substr(0, path);
}

size_t discard(char*, size_t size, size_t count, void*)
{
    return size * count;
}

} // namespace

int main(int argc, char** argv)
{
    if (argc != 5) {
        std::cerr << "usage: same_limits 1.1|2 PER_SERVER TRANSFERS LIST\n";
        return 2;
    }
    const bool http2 = std::string(argv[1]) == "2";
    const long perServer = std::atol(argv[2]);
    const long transfers = std::atol(argv[3]);
    std::ifstream list(argv[4]);
    std::vector<std::string> urls;
    for (std::string line; std::getline(list, line);) {
        if (!line.empty())
            urls.push_back(line);
    }
    if (perServer < 1 || transfers < 1 || urls.empty()) {
        std::cerr << "same_limits: nothing to do\n";
        return 2;
    }

    curl_global_init(CURL_GLOBAL_DEFAULT);
    CURLM* multi = curl_multi_init();
    curl_multi_setopt(multi, CURLMOPT_MAX_HOST_CONNECTIONS, 1L);
    if (http2)
        curl_multi_setopt(multi, CURLMOPT_MAX_CONCURRENT_STREAMS, perServer);
    CURLSH* share = curl_share_init();
    curl_share_setopt(share, CURLSHOPT_SHARE, CURL_LOCK_DATA_DNS);
    curl_share_setopt(share, CURLSHOPT_SHARE, CURL_LOCK_DATA_SSL_SESSION);

    std::vector<size_t> waiting;
    for (size_t i = 0; i < urls.size(); ++i)
        waiting.push_back(i);
    std::map<std::string, long> onServer;
    std::map<CURL*, size_t> inFlight;
    int failures = 0;

    const auto startWaiting = [&] {
        for (auto it = waiting.begin(); it != waiting.end() && static_cast<long>(inFlight.size()) < transfers;) {
            const std::string& url = urls[*it];
            long& busy = onServer[serverOf(url)];
            if (busy >= perServer) {
                ++it;
                continue;
            }
            CURL* easy = curl_easy_init();
            curl_easy_setopt(easy, CURLOPT_URL, url.c_str());
            curl_easy_setopt(easy, CURLOPT_HTTP_VERSION, http2 ? CURL_HTTP_VERSION_2TLS : CURL_HTTP_VERSION_1_1);
            curl_easy_setopt(easy, CURLOPT_PIPEWAIT, 1L); // wait for the server's connection, open no other
            curl_easy_setopt(easy, CURLOPT_NOSIGNAL, 1L);
            curl_easy_setopt(easy, CURLOPT_CAPATH, static_cast<const char*>(nullptr));
            curl_easy_setopt(easy, CURLOPT_SHARE, share);
            curl_easy_setopt(easy, CURLOPT_WRITEFUNCTION, discard);
            curl_multi_add_handle(multi, easy);
            ++busy;
            inFlight[easy] = *it;
            it = waiting.erase(it);
        }
    };

    startWaiting();
    while (!inFlight.empty()) {
        int running = 0;
        curl_multi_perform(multi, &running);
        int queued = 0;
        while (CURLMsg* message = curl_multi_info_read(multi, &queued)) {
            if (message->msg != CURLMSG_DONE)
                continue;
            CURL* easy = message->easy_handle;
            const size_t page = inFlight[easy];
            long status = 0;
            curl_easy_getinfo(easy, CURLINFO_RESPONSE_CODE, &status);
            if (message->data.result != CURLE_OK || status != 200) {
                if (++failures <= 5)
                    std::cerr << urls[page] << ": " << curl_easy_strerror(message->data.result) << ", status " << status
                              << '\n';
            }
            --onServer[serverOf(urls[page])];
            inFlight.erase(easy);
            curl_multi_remove_handle(multi, easy);
            curl_easy_cleanup(easy);
        }
        const size_t before = inFlight.size();
        startWaiting();
        if (inFlight.size() == before && !inFlight.empty())
            curl_multi_poll(multi, nullptr, 0, 1000, nullptr);
    }
    curl_multi_cleanup(multi);
    curl_share_cleanup(share);
    curl_global_cleanup();
    return failures == 0 ? 0 : 1;
}
