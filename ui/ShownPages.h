#pragma once

#include <QCollator>
#include <QSortFilterProxyModel>

#include <vector>

namespace koushin {

class PageTable;

// The rows of the page table the grid shows: the entries (only the updated ones while that filter is
// on, only those the find matches while a find is open), then, but under a find, as many empty rows as it takes to fill
// the grid, so that the grid looks like the whole table without showing, or telling assistive tools about, 299 rows of
// which most are empty. Everything outside the grid speaks of the table's own rows (1 to 299); these map them.
class ShownPages : public QSortFilterProxyModel {
    Q_OBJECT

public:
    explicit ShownPages(PageTable& table, QObject* parent = nullptr);

    // Only rows marked "Update!" (or 「ｴﾗｰ」, a page that could not be fetched) among the entries.
    void setUpdatedOnly(bool on);
    bool updatedOnly() const { return updatedOnly_; }
    // Only the entries whose title, address or update address holds `text` (case and the width of
    // kana and letters aside); empty for all.
    void setFindText(const QString& text);
    // The entries shown; the empty rows below them not counted.
    int entriesShown() const { return entriesShown_; }
    // How many rows fill the grid; the empty rows shown make up what the entries leave.
    void setRowsToFill(int rows);
    // The first table row the last check did not reach (0: none): the marks from there on are an
    // earlier check's, drawn dimmed.
    void setStaleFrom(int tableRow);

    // The table row (1 to 299) shown at `shownRow`, or 0.
    int tableRowAt(int shownRow) const;
    // Where table row `tableRow` is shown, or -1 when it is not.
    int shownRowOf(int tableRow) const;

    QVariant data(const QModelIndex& index, int role = Qt::DisplayRole) const override;
    // The rows' numbers are the list's own (the numbers messages use), empty for the empty rows.
    QVariant headerData(int section, Qt::Orientation orientation, int role = Qt::DisplayRole) const override;

Q_SIGNALS:
    // The rows shown were chosen again: after a filter, a find or a change of the table.
    void refiltered();

protected:
    bool filterAcceptsRow(int sourceRow, const QModelIndex& sourceParent) const override;
    // The order of sort(column): ties in the list's order, an empty cell after the others either way,
    // the empty rows last; titles and addresses as a Japanese reader orders them, numbers by value;
    // times by time; sort(-1) gives back the list's own order.
    bool lessThan(const QModelIndex& left, const QModelIndex& right) const override;

private:
    void refilter();
    void recount();
    bool found(int tableRow) const;

    PageTable& table_;
    bool updatedOnly_ = false;
    QString findText_; // folded as the cells are when compared
    int rowsToFill_ = 1;
    int entriesShown_ = 0;
    std::vector<bool> shown_; // by source row
    QCollator collator_;
    int staleFrom_ = 0;
};

// Whether a row's mark makes it one of the updated rows.
bool IsUpdatedMark(const QString& mark);

} // namespace koushin
