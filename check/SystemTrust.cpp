#include "check/SystemTrust.h"

#include <openssl/ssl.h>
#include <openssl/x509.h>
#include <openssl/x509_vfy.h>

#include <cstdio>
#include <cstring>
#include <future>
#include <mutex>
#include <optional>
#include <string>

namespace koushin {

namespace {

// The bundle libcurl was built to read, when it is there.
std::optional<std::string> systemBundle()
{
    const curl_version_info_data* info = curl_version_info(CURLVERSION_NOW);
    if (!info || !info->cainfo)
        return std::nullopt;
    if (FILE* file = std::fopen(info->cainfo, "rb")) {
        std::fclose(file);
        return std::string(info->cainfo);
    }
    return std::nullopt;
}

class Trust {
public:
    static Trust& instance()
    {
        static Trust trust;
        return trust;
    }

    bool usable() const { return store_ != nullptr; }
    bool hasBundle() const { return bundle_.has_value(); }

    // The store, given to connections at once, while it fills.
    X509_STORE* store()
    {
        std::call_once(started_, [this] {
            loaded_ = std::async(std::launch::async, [this] {
                          return X509_STORE_load_file(store_, bundle_->c_str()) == 1;
                      }).share();
        });
        return store_;
    }

    bool waitLoaded() const { return loaded_.valid() && loaded_.get(); }

    ~Trust()
    {
        if (loaded_.valid())
            loaded_.wait(); // never freed under the thread that fills it
        X509_STORE_free(store_);
    }
    Trust(const Trust&) = delete;
    Trust& operator=(const Trust&) = delete;

private:
    Trust() : bundle_(systemBundle())
    {
        // Only a libcurl on OpenSSL hands over the context that the store goes into.
        const curl_version_info_data* info = curl_version_info(CURLVERSION_NOW);
        if (bundle_ && info->ssl_version && std::strncmp(info->ssl_version, "OpenSSL/", 8) == 0)
            store_ = X509_STORE_new();
    }

    std::optional<std::string> bundle_;
    X509_STORE* store_ = nullptr;
    std::once_flag started_;
    std::shared_future<bool> loaded_;
};

// The server's certificate is checked as OpenSSL always does, once the store is whole.
int verifyOnceLoaded(X509_STORE_CTX* context, void*)
{
    if (!Trust::instance().waitLoaded()) {
        X509_STORE_CTX_set_error(context, X509_V_ERR_UNABLE_TO_GET_ISSUER_CERT_LOCALLY);
        return 0;
    }
    return X509_verify_cert(context);
}

// libcurl's last step in making a connection's TLS context, before its first message.
CURLcode shareStore(CURL*, void* context, void*)
{
    auto* ssl = static_cast<SSL_CTX*>(context);
    SSL_CTX_set1_cert_store(ssl, Trust::instance().store());
    SSL_CTX_set_cert_verify_callback(ssl, verifyOnceLoaded, nullptr);
    return CURLE_OK;
}

} // namespace

void UseSystemTrust(CURL* easy, bool https)
{
    Trust& trust = Trust::instance();
    // libcurl then reads no bundle or folder of its own; verification stays on and needs the store.
    if (trust.usable() && curl_easy_setopt(easy, CURLOPT_SSL_CTX_FUNCTION, shareStore) == CURLE_OK) {
        if (curl_easy_setopt(easy, CURLOPT_CAINFO, static_cast<const char*>(nullptr)) == CURLE_OK &&
            curl_easy_setopt(easy, CURLOPT_CAPATH, static_cast<const char*>(nullptr)) == CURLE_OK) {
            if (https)
                trust.store();
            return;
        }
        curl_easy_setopt(easy, CURLOPT_SSL_CTX_FUNCTION, nullptr);
    }
    // With a certificate folder set, libcurl 7.88 reads the whole store again for every handshake
    // instead of keeping it cached. Debian's folder holds the same certificates as its bundle, so the
    // bundle alone verifies exactly as strictly.
    if (trust.hasBundle())
        curl_easy_setopt(easy, CURLOPT_CAPATH, static_cast<const char*>(nullptr));
}

} // namespace koushin
