#pragma once

#include <QByteArray>
#include <QHash>
#include <QSet>
#include <QString>
#include <QStringList>

namespace koushin {

// What the program knows of one update page beyond its row's time: what to ask the server with,
// what the page looked like, and what its last check found.
struct PageRecord {
    QString etag;           // the last ETag, as the server sent it
    QString lastModified;   // the last Last-Modified value, as the server sent it
    QByteArray fingerprint; // of the page's text (PageText.h), its noise by shape
    QByteArray shapeFingerprint;
    QSet<QString> noise; // shapes of the pieces that change from load to load
    QString time;        // the time of the page's current version, as a row shows it
    QString how;         // how that time was found: kFoundByServer, kFoundByTag, kFoundByText
    QString mark;        // the last check's mark of the page's rows
    QString reason;      // why the last check failed, when it did
    QString checked;     // when the page was last checked, in the rows' time form
    bool http2 = false;  // its last answer came over HTTP/2
};

inline const QString kFoundByServer = QStringLiteral("server");
inline const QString kFoundByTag = QStringLiteral("etag");
inline const QString kFoundByText = QStringLiteral("text");

// The memory of the pages' checks, one record per update address, kept in a file of its own beside
// the list ("koushin.pages", JSON) so that the list and the settings keep their formats.
class PageMemory {
public:
    // A missing, unreadable or garbled file is an empty memory: no page looks changed for it, since
    // a page without a record takes its row's time for its current version.
    static PageMemory load(const QString& path);
    QByteArray bytes() const;
    // Writes the file with SaveOwnFile.
    void save(const QString& path, const QStringList& ownFiles) const;

    const PageRecord* find(const QString& address) const;
    PageRecord& record(const QString& address) { return pages_[address]; }
    // Forgets every address not in `addresses`.
    void retain(const QSet<QString>& addresses);
    bool isEmpty() const { return pages_.isEmpty(); }

    QString lastCheck; // when the last check ended, in the rows' time form
    bool lastCheckUnattended = false;

private:
    QHash<QString, PageRecord> pages_;
};

// Refuses to write `path` when it is a symbolic link or the same file as one of `ownFiles`
// (a hard link): a file of ours must never be written through a link or over another file of ours.
// Throws Error naming the path.
void RefuseUnsafeOwnFile(const QString& path, const QStringList& ownFiles);

// The bytes of a memory file of ours; nothing when it is missing, no plain file or unreadable.
QByteArray ReadOwnFileOrNothing(const QString& path);

// Writes a file of ours atomically, after RefuseUnsafeOwnFile. Throws Error naming the path.
void SaveOwnFile(const QString& path, const QByteArray& bytes, const QStringList& ownFiles);

} // namespace koushin
