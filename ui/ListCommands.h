#pragma once

#include "core/Messages.h"

#include <QList>
#include <QObject>

#include <functional>

class QLineEdit;
class QWidget;

namespace koushin {

class PageDialog;
class PageGrid;
class PageTable;

// The commands that change the list: register, modify and delete a page, through the entry dialog;
// and bringing a row into view, past what hides rows from the grid.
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

    void registerPage();
    void changePage();
    void deletePage();
    // The pages 削除 acts on: the highlighted ones, else the selected row's.
    QList<int> pagesToDelete() const;
    // Selects `row` alone and brings it into view, with the filter off and the find closed when they
    // would hide it.
    void showRow(int row);
    // The same for a page just changed: the find closed first, the filter off only if it still hides it.
    void showChangedRow(int row);

Q_SIGNALS:
    // Before the pages of `rows` are removed from the list.
    void deleting(const QList<int>& rows);

private:
    // The entry dialog's check when OK is pressed: the field whose text the list cannot take, after
    // telling the user why, or nullptr.
    QLineEdit* refusedField();

    Messages& messages_;
    PageTable& table_;
    PageGrid& grid_;
    RowHiders hiders_;
    PageDialog* dialog_ = nullptr;
};

} // namespace koushin
