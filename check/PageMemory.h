#pragma once

#include "check/KeptText.h"

#include <QByteArray>
#include <QHash>
#include <QSet>
#include <QString>
#include <QStringList>

namespace koushin {

// How a page's current version was told apart from the one before it.
enum class FoundBy { Unknown, Server, Tag, Text };

// What the program knows of one update page beyond its row's time: what to ask the server with,
// what the page looked like, and what its last check found.
struct PageRecord {
    QStringList etags;           // the ETags of its recent answers, newest first
    QStringList lastModifieds;   // the Last-Modified values of its recent answers, newest first
    QString versionLastModified; // the Last-Modified that its current version came with
    QString time;                // the time of the page's current version, as a row shows it
    QString previousTime;        // the time of the text's version before the current one, as a row showed it
    FoundBy how = FoundBy::Unknown;
    QString mark;         // the last check's mark of the page's rows
    QString reason;       // why the last check failed, when it did
    QString checked;      // when the page was last checked, in the rows' time form
    QString lastFull;     // when it last gave a whole answer (no 304), in the rows' time form
    QString finalAddress; // where its last answer came from, after redirects
    bool http2 = false;   // its last answer came over HTTP/2
    KeptText text;        // its text, kept in a file of its own
};

// The words the memory file keeps for FoundBy.
QString FoundByName(FoundBy how);
FoundBy FoundByOf(const QString& name);

// A list of recent values, newest first: `value` put first, at most `most` kept.
void PutRecent(QStringList& values, const QString& value, int most = kRecentValues);

// The memory of the pages' checks, one record per update address, kept in a file of its own beside
// the list ("koushin.pages", JSON) so that the list and the settings keep their formats; the pages'
// texts go into a compressed file beside it ("koushin.texts").
class PageMemory {
public:
    // A missing, unreadable or garbled file is an empty memory: no page looks changed for it, since
    // a page without a record takes its row's time for its current version. A missing or garbled
    // texts file leaves the records without texts: those pages start afresh, with no change.
    static PageMemory load(const QString& path);
    QByteArray bytes() const;
    QByteArray textBytes() const;
    // Writes both files with SaveOwnFile, the records first.
    void save(const QString& path, const QStringList& ownFiles) const;

    const PageRecord* find(const QString& address) const;
    PageRecord& record(const QString& address) { return pages_[address]; }
    // Forgets every address not in `addresses`.
    void retain(const QSet<QString>& addresses);
    bool isEmpty() const { return pages_.isEmpty(); }

    QString lastCheck; // when the last check ended, in the rows' time form
    bool lastCheckUnattended = false;

private:
    void readTexts(const QByteArray& bytes);
    QHash<QString, KeptText> texts() const; // those the texts file is to hold
    QHash<QString, PageRecord> pages_;
    // What the texts file held when read or last written: while the texts are the same, it stays.
    mutable QHash<QString, KeptText> textsOnDisk_;
    mutable bool textsFileRead_ = false;
};

// The texts file that goes with a memory file: "koushin.texts" beside "koushin.pages".
QString TextsPathOf(const QString& pagesPath);

// Refuses to write `path` when it is a symbolic link or the same file as one of `ownFiles`
// (a hard link): a file of ours must never be written through a link or over another file of ours.
// Throws Error naming the path.
void RefuseUnsafeOwnFile(const QString& path, const QStringList& ownFiles);

// The bytes of a memory file of ours; nothing when it is missing, no plain file or unreadable.
QByteArray ReadOwnFileOrNothing(const QString& path);

// Writes a file of ours atomically, after RefuseUnsafeOwnFile. Throws Error naming the path.
void SaveOwnFile(const QString& path, const QByteArray& bytes, const QStringList& ownFiles);

} // namespace koushin
