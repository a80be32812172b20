/*
 * Parses a D-Bus address list into structs holding the values as raw bytes, and writes an address
 * back with its values escaped again.
 */
#include "app/BusAddress.h"

#include <QStringList>

namespace koushin {

std::optional<QByteArray> BusAddress::value(const QString& key) const
{
    // When a key is repeated, the first one wins.
    for (const auto& [name, value] : values) {
        if (name == key)
            return value;
    }
    return std::nullopt;
}

QString BusAddress::text() const
{
    QStringList pairs;
    for (const auto& [name, value] : values) {
        // Letters, digits and -_. stay as they are for toPercentEncoding; D-Bus takes / \ * too, but no ~.
        pairs << name + u'=' + QString::fromLatin1(value.toPercentEncoding("/\\*", "~"));
    }
    return transport + u':' + pairs.join(u',');
}

QList<BusAddress> BusAddressesOf(const QString& list)
{
    QList<BusAddress> addresses;
    for (const QString& entry : list.split(u';', Qt::SkipEmptyParts)) {
        const qsizetype colon = entry.indexOf(u':');
        // An entry with no colon, or with nothing before it, names no transport and is skipped.
        if (colon <= 0)
            continue;
        BusAddress address{entry.left(colon), {}};
        bool valid = true;
        for (const QString& pair : entry.mid(colon + 1).split(u',', Qt::SkipEmptyParts)) {
            const qsizetype equals = pair.indexOf(u'=');
            // One pair without "=" or without a key drops the whole address: "unix:path=/a,x"
            // gives nothing, while the other entries of the list are still read.
            if (equals <= 0) {
                valid = false;
                break;
            }
            address.values.append({pair.left(equals), QByteArray::fromPercentEncoding(pair.mid(equals + 1).toUtf8())});
        }
        if (valid)
            addresses << address;
    }
    return addresses;
}

} // namespace koushin
