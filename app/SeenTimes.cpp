/*
 * Remembers the last time seen at each update address from one run to the next, and picks the rows
 * whose time is news. Loading and writing share one line format, and an unchanged file is not
 * rewritten. RowsToTell updates the times in memory only, so they last only once saved.
 */
#include "app/SeenTimes.h"

#include "check/PageMemory.h"
#include "core/Error.h"
#include "core/FileText.h"
#include "pages/PageTable.h"

#include <QFileInfo>
#include <QSet>

#include <algorithm>

namespace koushin {

SeenTimes SeenTimes::load(const QString& path)
{
    SeenTimes seen;
    for (const QByteArray& line : ReadOwnFileOrNothing(path).split('\n')) {
        const qsizetype tab = line.indexOf('\t');
        // Skips a line with no tab (-1), an empty time (0) or an empty address.
        if (tab > 0 && tab + 1 < line.size())
            seen.times_.insert(QString::fromUtf8(line.mid(tab + 1)), QString::fromUtf8(line.left(tab)));
    }
    return seen;
}

QByteArray SeenTimes::bytes() const
{
    QStringList addresses = times_.keys();
    std::sort(addresses.begin(), addresses.end()); // the same times give the same file
    QByteArray out;
    for (const QString& address : addresses)
        out += times_.value(address).toUtf8() + '\t' + address.toUtf8() + '\n';
    return out;
}

void SeenTimes::save(const QString& path, const QStringList& ownFiles) const
{
    const QByteArray content = bytes();
    // A symbolic link skips the comparison, so SaveOwnFile can refuse it even when the bytes
    // match.
    if (QFileInfo(path).isFile() && !QFileInfo(path).isSymLink()) {
        try {
            if (readWholeFile(path) == content)
                return;
        } catch (const Error&) {
            // unreadable: replaced below
        }
    }
    SaveOwnFile(path, content, ownFiles);
}

QList<int> RowsToTell(const PageTable& table, const QStringList& listTimes, const QList<int>& checked, int entries,
                      SeenTimes& seen)
{
    // Copied before the loop, so that two rows sharing an address are both compared with the old
    // time.
    const SeenTimes before = seen;
    QSet<QString> onTheList;
    for (int r = 1; r <= entries; ++r)
        onTheList.insert(table.Cell(PageTable::UpdateUrl, r));
    seen.retain([&](const QString& address) { return onTheList.contains(address); });
    QList<int> told;
    for (const int r : checked) {
        const QString address = table.Cell(PageTable::UpdateUrl, r);
        const QString t = table.Cell(PageTable::Updated, r);
        if (t != listTimes.value(r) && t != before.time(address))
            told << r;
        // Set for untold rows too.
        seen.set(address, t);
    }
    return told;
}

} // namespace koushin
