#pragma once

#include <QSortFilterProxyModel>

#include <vector>

namespace koushin {

class PageTable;

// The rows of the page table the grid shows: the entries (only the updated ones while that filter is
// on), then as many empty rows as it takes to fill the grid, so that the grid looks like the whole
// table without showing, or telling assistive tools about, 299 rows of which most are empty.
// Everything outside the grid speaks of the table's own rows (1 to 299); these map them.
class ShownPages : public QSortFilterProxyModel {
    Q_OBJECT

public:
    explicit ShownPages(PageTable& table, QObject* parent = nullptr);

    // Only rows marked "Update!" (or 「ｴﾗｰ」, a page that could not be fetched) among the entries.
    void setUpdatedOnly(bool on);
    bool updatedOnly() const { return updatedOnly_; }
    // How many rows fill the grid; the empty rows shown make up what the entries leave.
    void setRowsToFill(int rows);

    // The table row (1 to 299) shown at `shownRow`, or 0.
    int tableRowAt(int shownRow) const;
    // Where table row `tableRow` is shown, or -1 when it is not.
    int shownRowOf(int tableRow) const;

    QVariant data(const QModelIndex& index, int role = Qt::DisplayRole) const override;
    // The rows' numbers are the list's own (the numbers messages use), empty for the empty rows.
    QVariant headerData(int section, Qt::Orientation orientation, int role = Qt::DisplayRole) const override;

protected:
    bool filterAcceptsRow(int sourceRow, const QModelIndex& sourceParent) const override;

private:
    void refilter();
    void recount();

    PageTable& table_;
    bool updatedOnly_ = false;
    int rowsToFill_ = 1;
    std::vector<bool> shown_; // by source row
};

// Whether a row's mark makes it one of the updated rows.
bool IsUpdatedMark(const QString& mark);

} // namespace koushin
