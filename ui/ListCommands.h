#pragma once

#include "core/Messages.h"
#include "exchange/CandidatePage.h"
#include "ui/ListEdits.h"

#include <QList>
#include <QObject>

#include <functional>
#include <optional>

class QLineEdit;
class QWidget;

namespace koushin {

class PageDialog;
class PageGrid;
class PageTable;

// The commands that change the list: register, modify and delete a page, through the entry dialog;
// add the pages a drop or a paste offers, through their preview; undo and redo any of them; and
// bringing a row into view, past what hides rows from the grid.
class ListCommands : public QObject {
    Q_OBJECT

public:
    // What hides rows from the grid, each undone by its function.
    struct RowHiders {
        std::function<void()> showEveryPage; // the updated-only filter off
        std::function<void()> closeFind;
    };

    // Makes the entry dialog, a child of `window`.
    ListCommands(QWidget& window, Messages& messages, PageTable& table, PageGrid& grid, RowHiders hiders);

    // Shows the pages offered (`source` says from where) and returns the ones the user picked;
    // nothing when the user cancelled. The import's preview unless replaced (by tests).
    using PagePreview =
        std::function<std::optional<QList<CandidatePage>>(const QList<CandidatePage>& offered, const QString& source)>;
    void setPagePreview(PagePreview preview) { preview_ = std::move(preview); }

    void registerPage();
    void changePage();
    void deletePage();
    // The pages offered go through the preview; the ones picked are added, as one step to undo.
    void offerPages(const QList<CandidatePage>& pages, const QString& source);
    // Adds pages picked from an import after the last entry, as one step to undo (each watched at
    // its update address, the page itself when it has none). Returns the row of the first; throws
    // Error, changing nothing, when the list cannot take them all.
    int addPages(const QList<CandidatePage>& pages);
    // The addresses on the clipboard, offered as a drop's are.
    void pasteAddresses();
    void undo();
    void redo();
    ListEdits& edits() { return edits_; }
    // The pages 削除 acts on: the highlighted ones, else the selected row's.
    QList<int> pagesToDelete() const;
    // Selects `row` alone and brings it into view, with the filter off and the find closed when they
    // would hide it.
    void showRow(int row);
    // The same for a page just changed: the find closed first, the filter off only if it still hides it.
    void showChangedRow(int row);

Q_SIGNALS:
    // A line for the status bar: what an undo or a redo did.
    void told(const QString& text);

private:
    void stepped(const QList<int>& rows, const QString& text, bool undone);

    // The entry dialog's check when OK is pressed: the field whose text the list cannot take, after
    // telling the user why, or nullptr.
    QLineEdit* refusedField();

    Messages& messages_;
    PageTable& table_;
    PageGrid& grid_;
    RowHiders hiders_;
    PageDialog* dialog_ = nullptr;
    ListEdits edits_;
    PagePreview preview_;
};

} // namespace koushin
