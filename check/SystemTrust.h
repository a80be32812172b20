#pragma once

#include <curl/curl.h>

namespace koushin {

// The system's certificate bundle, read once per process into one store that every TLS connection
// shares. The reading (some 30 ms of CPU for Debian's bundle) starts with the first https request
// and goes on on a thread of its own, beside that request's host lookup and handshake; only the
// check of the server's certificate waits for it.
//
// Sets `easy` up to verify against that store instead of having libcurl read the bundle, and starts
// the reading for an https request. Where the TLS library does not allow that, libcurl reads the
// bundle itself, once for each connection cache.
void UseSystemTrust(CURL* easy, bool https);

} // namespace koushin
