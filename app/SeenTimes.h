#pragma once

#include <QByteArray>
#include <QHash>
#include <QList>
#include <QString>
#include <QStringList>

namespace koushin {

class PageTable;

// What the unattended run last told the user: for each update address, the time it saw there. Kept in
// a file of its own ("koushin.seen", UTF-8, one "time<TAB>address" a line), so that the list and the
// settings stay exactly as the window wrote them.
class SeenTimes {
public:
    // A file that is missing, is no plain file or cannot be read counts as empty: it is replaced at
    // the next save.
    static SeenTimes load(const QString& path);

    // The time last seen at `address`; empty when none.
    QString time(const QString& address) const { return times_.value(address); }
    void set(const QString& address, const QString& time) { times_.insert(address, time); }
    // Takes back for `address` what `before` held: a change that never reached the user.
    void restore(const QString& address, const SeenTimes& before)
    {
        if (before.times_.contains(address))
            times_.insert(address, before.times_.value(address));
        else
            times_.remove(address);
    }
    // Forgets every address for which `keep` is false.
    template <typename Keep>
    void retain(Keep keep)
    {
        times_.removeIf([&](const auto& entry) { return !keep(entry.key()); });
    }

    QByteArray bytes() const;
    // Writes the file atomically, unless it holds these times already. Throws Error naming the path,
    // also when the path is a symbolic link or another of `ownFiles` (see RefuseUnsafeOwnFile).
    void save(const QString& path, const QStringList& ownFiles = {}) const;

private:
    QHash<QString, QString> times_;
};

// The rows an unattended run tells of, of `checked` (rows it found a time for, in row order): those
// whose new time differs both from the list's (`listTimes`, by row: what the window last saw) and
// from the time remembered for their update address. `seen` then remembers what the run saw, and
// forgets the addresses no longer among the table's `entries`.
QList<int> RowsToTell(const PageTable& table, const QStringList& listTimes, const QList<int>& checked, int entries,
                      SeenTimes& seen);

} // namespace koushin
