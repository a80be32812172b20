#pragma once

#include <curl/curl.h>

#include <string>

namespace koushin {

// The failures a user can do something about, each with words of its own.
enum class FailureKind {
    Other, // said in general words, libcurl's after them
    HostNotFound,
    ConnectionRefused,
    ConnectTimedOut,
    NoAnswerInTime,
    CertificateUntrusted,
    CertificateExpired,
    CertificateForAnotherName,
    TlsHandshake,
    TooManyRedirects,
    RedirectNotWeb,
    CutShort,
    HeaderLineTooLong,
    HeaderBlockTooLarge,
    ConnectionLost, // the server ended or broke the connection
    NotHttp,        // what came back is no HTTP answer
};

// What libcurl tells of a transfer that failed.
struct CurlFailure {
    CURLcode code = CURLE_OK;
    long osErrno = 0;        // CURLINFO_OS_ERRNO
    long verifyResult = 0;   // CURLINFO_SSL_VERIFYRESULT: OpenSSL's verdict on the certificate chain
    bool connected = false;  // the connection, its TLS handshake included, was up
    bool headerDone = false; // the final header block had come in
};

FailureKind KindOf(const CurlFailure& failure);

// The Japanese words for a kind.
std::string WordsOf(FailureKind kind);

// The words for `kind` with `details` (libcurl's own text, say) after them in parentheses, the words
// alone when there are no details.
std::string FailureText(FailureKind kind, const std::string& details);

// The words for a server that answered `status` (429 or 503) and asks to be asked again at `when`
// (a time as the user reads it), `details` after them as above.
std::string AskAgainText(int status, const std::string& when, const std::string& details);

} // namespace koushin
