#pragma once

#include <QString>

namespace koushin {

// Whether the D-Bus server at `address` (as DBUS_SESSION_BUS_ADDRESS gives it) answers the first
// step of a connection within `milliseconds`. Qt's connectToBus has no limit of its own, so a bus
// that accepts and never speaks would hold an unattended run for ever. Addresses other than unix
// sockets are not probed (true).
bool BusAnswers(const QString& address, int milliseconds);

} // namespace koushin
