#pragma once

#include "core/FileText.h"
#include "exchange/CandidatePage.h"

#include <QList>
#include <QString>
#include <QStringList>

namespace koushin {

class PageTable;

// What an import does with one page offered to the list.
enum class ImportVerdict {
    Add,      // a new page
    OnList,   // the list has it already
    Repeated, // offered before in the same import
    NotWeb,   // no whole http or https address (a javascript: bookmark, a place: query, a file, a relative link)
    NoRoom,   // beyond the list's 299 rows
};

struct PlannedPage {
    CandidatePage page; // mended so that the list file can hold it; the update address filled in
    ImportVerdict verdict = ImportVerdict::Add;
    int listRow = 0;    // OnList: the row that has it
    QStringList mended; // what was changed in it for the list file, in the user's words
};

struct ImportPlan {
    QList<PlannedPage> pages;
    int count(ImportVerdict verdict) const;
};

// Judges each page against the list and the pages before it: pages are the same when their
// addresses are, ignoring the case of scheme and host, a missing "/" path and the fragment. A title
// or address that the list file cannot hold is mended (see MendTitle, MendAddress) and says so.
ImportPlan PlanImport(const PageTable& table, const QList<CandidatePage>& candidates);

// The address as pages are told apart by.
QString AddressKey(const QString& address);

// A title the list file can hold: a comma becomes "，", a control character (a tab, a line break) a
// blank, a character the file's code page lacks "?". `said` gets what was done, in the user's words.
QString MendTitle(const QString& title, FileEncoding encoding, QStringList* said = nullptr);
// An address the list file can hold: blanks around it dropped, a comma, a control character or a
// character the code page lacks percent-encoded (as UTF-8), which is how a browser sends it anyway.
QString MendAddress(const QString& address, FileEncoding encoding, QStringList* said = nullptr);

// The title a page is added with: its own, else its address; with `withFolders`, its folders before it
// ("ニュース / 地域 / title").
QString TitleToAdd(const CandidatePage& page, bool withFolders);

// Adds the pages after the list's entries, in their order, each watched at its update address (the
// page itself when it has none). All or nothing: throws Error before changing anything when they do not
// fit the rows left, or the list file could not hold one of them. Returns the first row they took.
int AddPages(PageTable& table, const QList<CandidatePage>& pages);

} // namespace koushin
