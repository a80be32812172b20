/*
 * Turns a failed transfer into Japanese words for the user in two steps: KindOf sorts libcurl's
 * code into a FailureKind, using the errno, the certificate verdict and the progress flags where
 * one code has several causes, and WordsOf gives the sentence for that kind. FailureText and
 * AskAgainText append details through one helper. Nothing here keeps state. Kinds matter beyond
 * their words: FetchPool gives up a whole server on some of them, so sorting a code differently
 * can change which pages are still fetched.
 */
#include "check/FailureWords.h"

#include <cerrno>

namespace koushin {

namespace {

// OpenSSL's verify results (openssl/x509_vfy.h), without pulling in OpenSSL for three numbers.
constexpr long kVerifyOk = 0;
constexpr long kVerifyUnspecified = 1; // libcurl's own value until the chain has been looked at
constexpr long kCertificateHasExpired = 10;
constexpr long kHostNameMismatch = 62;
constexpr long kAddressMismatch = 64;

// Meant for a failed verification only, since 0, a good chain, is read here as a wrong name. So 10
// gives expired, 62 another name, and an unlisted value such as 20 untrusted.
FailureKind certificateKind(long verifyResult)
{
    if (verifyResult == kCertificateHasExpired)
        return FailureKind::CertificateExpired;
    // libcurl checks the name itself once the chain is good, and fails before it records a verdict.
    if (verifyResult == kVerifyOk || verifyResult == kVerifyUnspecified || verifyResult == kHostNameMismatch ||
        verifyResult == kAddressMismatch)
        return FailureKind::CertificateForAnotherName;
    return FailureKind::CertificateUntrusted;
}

} // namespace

FailureKind KindOf(const CurlFailure& failure)
{
    switch (failure.code) {
    case CURLE_COULDNT_RESOLVE_HOST:
        return FailureKind::HostNotFound;
    case CURLE_COULDNT_CONNECT:
        if (failure.osErrno == ECONNREFUSED)
            return FailureKind::ConnectionRefused;
        if (failure.osErrno == ETIMEDOUT)
            return FailureKind::ConnectTimedOut;
        // FetchPool's serverIsDown does not count Other, so this alone does not fail the server's
        // remaining pages.
        return FailureKind::Other;
    case CURLE_OPERATION_TIMEDOUT:
        // connected includes the TLS handshake, so a time-out during the handshake counts as one
        // of connecting.
        return failure.connected ? FailureKind::NoAnswerInTime : FailureKind::ConnectTimedOut;
    case CURLE_PEER_FAILED_VERIFICATION:
        return certificateKind(failure.verifyResult);
    case CURLE_SSL_CONNECT_ERROR:
        return FailureKind::TlsHandshake;
    case CURLE_GOT_NOTHING:
    case CURLE_PARTIAL_FILE:
    case CURLE_RECV_ERROR:
        return FailureKind::CutShort;
    case CURLE_SEND_ERROR:
    case CURLE_HTTP2:
    case CURLE_HTTP2_STREAM:
        // These codes can come before or after the final header block; only after it is there an
        // answer to call cut short.
        return failure.headerDone ? FailureKind::CutShort : FailureKind::ConnectionLost;
    case CURLE_WEIRD_SERVER_REPLY:
    case CURLE_UNSUPPORTED_PROTOCOL:
        return FailureKind::NotHttp;
    case CURLE_OUT_OF_MEMORY:
        // libcurl 7.88 gives up on a header line over 100 KiB with this code and says nothing more;
        // a real shortage of memory is far less likely than that.
        return failure.headerDone ? FailureKind::Other : FailureKind::HeaderLineTooLong;
    default:
        return FailureKind::Other;
    }
}

std::string WordsOf(FailureKind kind)
{
    // Without a default, a compiler can warn of a kind added without words. KindOf does not return
    // HeaderBlockTooLarge, TooManyRedirects or RedirectNotWeb; those have to be passed in
    // directly.
    switch (kind) {
    case FailureKind::Other:
        return "ﾍﾟｰｼﾞを取得できませんでした";
    case FailureKind::HeaderBlockTooLarge:
        return "応答ヘッダーが大きすぎるか、読めない形をしています";
    case FailureKind::ConnectionLost:
        return "ｻｰﾊﾞｰとの接続が途中で切れました";
    case FailureKind::NotHttp:
        return "ｻｰﾊﾞｰの応答が HTTP の形をしていません";
    case FailureKind::HostNotFound:
        return "ﾎｽﾄ名が見つかりません";
    case FailureKind::ConnectionRefused:
        return "接続を拒否されました";
    case FailureKind::ConnectTimedOut:
        return "時間内に接続できませんでした";
    case FailureKind::NoAnswerInTime:
        return "時間内に応答がありませんでした";
    case FailureKind::CertificateUntrusted:
        return "ｻｰﾊﾞｰの証明書を信頼できません";
    case FailureKind::CertificateExpired:
        return "ｻｰﾊﾞｰの証明書の有効期限が切れています";
    case FailureKind::CertificateForAnotherName:
        return "ｻｰﾊﾞｰの証明書はほかの名前のものです";
    case FailureKind::TlsHandshake:
        return "TLS の接続を確立できませんでした";
    case FailureKind::TooManyRedirects:
        return "転送 (ﾘﾀﾞｲﾚｸﾄ) が多すぎます";
    case FailureKind::RedirectNotWeb:
        return "http でも https でもないｱﾄﾞﾚｽへ転送されました";
    case FailureKind::CutShort:
        return "応答が途中で切れました";
    case FailureKind::HeaderLineTooLong:
        return "応答のﾍｯﾀﾞｰ行が長すぎます";
    }
    // Reached only by a value that is none of the enumerators.
    return {};
}

namespace {

std::string withDetails(const std::string& words, const std::string& details)
{
    return details.empty() ? words : words + " (" + details + ")";
}

} // namespace

std::string FailureText(FailureKind kind, const std::string& details)
{
    return withDetails(WordsOf(kind), details);
}

std::string AskAgainText(int status, const std::string& when, const std::string& details)
{
    // Any status but 429 gets the words for a busy server.
    const std::string busy = status == 429 ? "問い合わせが多すぎるとｻｰﾊﾞｰに断られました" : "ｻｰﾊﾞｰが混み合っています";
    return withDetails(busy + "。" + when + " 以降にもう一度お試しください", details);
}

} // namespace koushin
