#pragma once

#include <QString>

#include <compare>
#include <cstddef>
#include <functional>
#include <string>

namespace koushin {

// The longest address sent, in bytes once encoded. RFC 9112, section 3, asks every server to take a
// request line of at least 8000 octets, and common servers refuse little more than that (8 KiB) with
// a 414; a longer address would not get an answer worth waiting for.
constexpr std::size_t kMaxAddressBytes = 8000;

// One server, as far as the rule of one connection per server is concerned.
struct HostKey {
    std::string scheme; // lower case
    std::string host;   // lower case, international names in punycode, IPv6 in brackets, no final dot
    int port = 0;       // the scheme's default when the address names none

    auto operator<=>(const HostKey&) const = default;
};

// An address ready to be fetched.
struct RequestAddress {
    std::string url; // for CURLOPT_URL: ASCII only, user name and password kept
    QString shown;   // for messages: shownAddress of what was typed
    HostKey host;
};

// Reads an address as a browser does: blanks around it are dropped; blanks, non-ASCII characters and
// anything else a request target may not hold are percent-encoded as UTF-8 in the user name,
// password, path and query, while valid %XX escapes stay as they are; a backslash before the query
// reads as a slash; the fragment is dropped, as it is never sent; an international host name becomes
// punycode; no scheme means http ("host:8080/" has none: a number after the colon is a port). Only
// http and https are taken. `typed` itself is left as it is. Safe to call from any thread.
// Throws Error "<shown> を取得できません: <reason>" for an address that cannot be fetched (a
// control character anywhere, another scheme, no or a bad host or port, longer than kMaxAddressBytes
// once encoded), and Error "アドレスが空です" for one that is nothing but blanks.
RequestAddress prepareRequestAddress(const QString& typed);

// The address for messages: `typed` without the blanks around it, its password masked, and each
// control character in it written as its %XX escape, so that it never breaks a message's line; cut
// to its first 500 characters and "…" when longer.
QString shownAddress(const QString& typed);

// `address` with its password replaced by "***" (http://user:***@host/), or the whole user part when
// it holds no password (http://***@host/), since a token alone may stand there; any text is taken,
// valid address or not, and one without a user part comes back unchanged. The std::string form reads
// UTF-8.
QString maskPassword(const QString& address);
std::string maskPassword(const std::string& address);

// The error text of the program for an address: "<shown> を取得できません: <reason>".
std::string cannotFetch(const QString& shown, const std::string& reason);

// The server an absolute address names, for a url as libcurl reads it (a prepared one, or a redirect
// target). Throws Error when libcurl cannot read it or it names no host or port.
HostKey hostKeyOf(const std::string& url);

} // namespace koushin

template <>
struct std::hash<koushin::HostKey> {
    std::size_t operator()(const koushin::HostKey& key) const noexcept;
};
