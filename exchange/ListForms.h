#pragma once

#include "exchange/CandidatePage.h"

#include <QByteArray>
#include <QList>
#include <QString>
#include <QStringList>

#include <optional>

namespace koushin {

class PageTable;

// The forms the list goes out in and comes in from.
enum class ListForm {
    Bookmarks, // a browser's bookmarks file (HTML)
    Opml,      // a feed reader's list
    Text,      // addresses, one a line, each with its title
};

struct PagesFile {
    ListForm form = ListForm::Text;
    QList<CandidatePage> pages;
    int skippedLines = 0; // lines of a text without an address
};

// Reads a file of pages in any of the forms, told apart by what it holds, not by its name: a text
// in UTF-8, Shift_JIS or UTF-16 as the list file is read, bookmarks and OPML by their own charset.
// Throws Error naming the path and why when it cannot be read, is none of them (no text, other
// markup), or names no page.
PagesFile ReadPagesFile(const QString& path);
PagesFile ReadPagesBytes(const QByteArray& bytes, const QString& path);

// The form a file's name asks for by its end, whatever its case: .html or .htm, .opml, .txt.
std::optional<ListForm> FormOfName(const QString& path);
// The name's end for a form, as a save dialog adds it: "html", "opml", "txt".
QString SuffixOf(ListForm form);

QByteArray PagesFileBytes(ListForm form, const QList<CandidatePage>& pages);

// The list's entries in row order, as the forms hold them.
QList<CandidatePage> PagesOfTable(const PageTable& table);

// Writes the list's entries to `typed` (relative to `filesDir`) in the form its name asks for,
// atomically, and returns the path written. Refuses what a report is refused (the program's own files
// in `ownFiles`, a folder, a pipe, ...) and a name of no form, throwing Error before anything is written.
QString ExportList(const PageTable& table, const QString& typed, const QString& filesDir, const QStringList& ownFiles);

} // namespace koushin
