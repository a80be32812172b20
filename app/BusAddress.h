#pragma once

#include <QByteArray>
#include <QList>
#include <QString>

#include <optional>
#include <utility>

namespace koushin {

// One server address of D-Bus, as DBUS_SESSION_BUS_ADDRESS lists them: "transport:key=value,...",
// every byte of a value other than a letter, a digit or one of -_/\*. written as %XX.
struct BusAddress {
    QString transport;                            // "unix", "tcp", ...
    QList<std::pair<QString, QByteArray>> values; // in their order, unescaped

    // The value of `key`, when the address has one.
    std::optional<QByteArray> value(const QString& key) const;
    // The address written out, its values escaped.
    QString text() const;
};

// The addresses of a list separated by ';', in its order; entries that are no address are left out.
QList<BusAddress> BusAddressesOf(const QString& list);

} // namespace koushin
