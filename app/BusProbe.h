#pragma once

#include <QString>

#include <optional>

namespace koushin {

// The first server of `addresses` (a D-Bus address list, as DBUS_SESSION_BUS_ADDRESS gives it) that
// answers the first line of the authentication, the list tried in its order within `milliseconds` in
// all; as the one address it was reached at, so that Qt, which waits without a limit of its own on a
// name lookup, a connection and the authentication, only goes where the answer came from. unix path=
// and abstract=, and tcp host= and port= (family= ipv4 or ipv6) are tried, the host written back as the
// number that answered; what a client cannot connect to by itself (unix dir=, tmpdir= and runtime=,
// which only a server listens on; autolaunch:, unixexec:, nonce-tcp: and the like) is passed over.
std::optional<QString> AnsweringBusAddress(const QString& addresses, int milliseconds);

} // namespace koushin
