#pragma once

#include "pages/PageTable.h"

#include <QList>
#include <QObject>
#include <QString>
#include <QUndoStack>

namespace koushin {

// A page to add or a page's new texts: what the entry dialog, an import or a drop gives.
struct PageTexts {
    QString title, url, updateUrl;
};

// The list commands' edits of the page table, each one a step that can be undone and done again.
// Only the list's own texts and order are undone: the marks and times a check wrote since stay, and
// a deleted page comes back with the mark and time it had.
class ListEdits : public QObject {
    Q_OBJECT

public:
    explicit ListEdits(PageTable& table, QObject* parent = nullptr);

    // Each throws Error when the table refuses, and is then no step: the table is as it was.
    // `verb` names the step ("登録", "取り込み"). Returns the rows the pages went into.
    QList<int> addPages(const QList<PageTexts>& pages, const QString& verb);
    void changePage(int row, const PageTexts& texts);
    // `rows`: table rows holding entries, in any order.
    void deletePages(QList<int> rows);

    bool canUndo() const { return stack_.canUndo(); }
    bool canRedo() const { return stack_.canRedo(); }
    // What the next undo or redo would undo or do again, as the status line names it.
    QString undoText() const { return stack_.undoText(); }
    QString redoText() const { return stack_.redoText(); }
    void undo();
    void redo();
    const QUndoStack& stack() const { return stack_; }

Q_SIGNALS:
    // Entries left the table (their rows before, ascending), or were put back between others by an
    // undone delete (their rows now, ascending): for whatever keeps a row's number. Pages added after
    // the last entry move no other row, and are not told.
    void entriesRemoved(const QList<int>& rows);
    void entriesPutBack(const QList<int>& rows);
    // An undo or a redo is done; `rows` are where it acted, for the grid to show.
    void stepped(const QList<int>& rows, const QString& text, bool undone);
    void canUndoChanged(bool can);
    void canRedoChanged(bool can);

private:
    friend class ListStep;
    PageTable& table_;
    QUndoStack stack_;
};

} // namespace koushin
