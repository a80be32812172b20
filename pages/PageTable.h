#pragma once

#include "core/FileText.h"

#include <QAbstractTableModel>
#include <QString>
#include <QStringList>

#include <array>
#include <functional>
#include <optional>
#include <string>

namespace koushin {

// The one store of the watched pages: 300 rows of 5 text cells. Row 0 holds the column captions,
// rows 1 to 299 the entries; a row holds an entry exactly when its Title is not empty. As a Qt model
// it shows rows 1 to 299, with row 0 as the horizontal header, so the grid is a view of this table.
class PageTable : public QAbstractTableModel {
    Q_OBJECT

public:
    enum Column { Mark = 0, Title = 1, Updated = 2, Url = 3, UpdateUrl = 4 };
    static constexpr int kRows = 300;
    static constexpr int kColumns = 5;
    static constexpr int kEntryRows = kRows - 1;
    // One row's five cells, by Column.
    using Row = std::array<QString, kColumns>;

    explicit PageTable(QObject* parent = nullptr);

    QString Cell(int column, int row) const;
    void SetCell(int column, int row, const QString& text);

    // Fills the rows from the list file. Lines that cannot become rows (more than 299 entries, or no
    // title) are held back unchanged and written again after the entries by SaveList.
    void LoadList(const QString& path);
    // The same for the list file's bytes, read by the caller; `path` names the file in errors.
    void LoadListBytes(const QByteArray& bytes, const QString& path);
    void SaveList(const QString& path) const;

    // Why an entry with these texts cannot be written to the list file, and which text is at fault;
    // nothing when it can. AddEntry and ReplaceEntry refuse exactly these.
    struct Refusal {
        Column field;
        std::string message;
    };
    std::optional<Refusal> refusalOf(const QString& title, const QString& url, const QString& updateUrl) const;
    // Throws Error when every row holds an entry, so AddEntry would refuse whatever it is given.
    void CheckRoomForEntry() const;

    // Returns the row the entry went into.
    int AddEntry(const QString& title, const QString& url, const QString& updateUrl);
    void ReplaceEntry(int row, const QString& title, const QString& url, const QString& updateUrl);
    void RemoveEntry(int row);
    // RemoveEntry undone: `cells` go into `row` (1 to the first free row) and the entries from there
    // on move down by one row, their marks and times with them. Throws Error when the table is full.
    void InsertEntry(int row, const Row& cells);
    const Row& RowAt(int row) const { return cells_.at(row); }
    // The entries: rows 1 to entryCount() hold one each.
    int entryCount() const;

    // The entries as the list file's bytes, CR LF after each line. Throws Error naming the entry when
    // a character cannot be written in the file's code page.
    QByteArray listFileBytes() const;

    // List-file lines that LoadList kept out of the table, in file order (decoded on each call).
    QStringList heldBackLines() const;
    int heldBackCount() const { return static_cast<int>(heldBackEnds_.size()); }
    // How many of them have no title (the rest came after the 299th entry).
    int heldBackTitleless() const { return heldBackTitleless_; }
    FileEncoding encoding() const { return encoding_; }

    // What a cell's tip adds to its text (why a row failed, how its time was found); empty for nothing.
    void setToolTipSource(std::function<QString(int row, int column)> source) { toolTipSource_ = std::move(source); }

    // QAbstractTableModel
    int rowCount(const QModelIndex& parent = {}) const override;
    int columnCount(const QModelIndex& parent = {}) const override;
    QVariant data(const QModelIndex& index, int role = Qt::DisplayRole) const override;
    QVariant headerData(int section, Qt::Orientation orientation, int role = Qt::DisplayRole) const override;

private:
    void checkEntryText(const QString& title, const QString& url, const QString& updateUrl) const;
    int firstFreeRow() const;
    void rowsChanged(int first, int last);

    // The held-back lines' bytes in the file's encoding, one after another, and where each ends.
    QByteArrayView heldBackBytes(qsizetype i) const;

    std::array<Row, kRows> cells_;
    QByteArray heldBack_;
    QList<qsizetype> heldBackEnds_;
    int heldBackTitleless_ = 0;
    FileEncoding encoding_ = FileEncoding::System;
    bool byteOrderMark_ = false;
    std::function<QString(int, int)> toolTipSource_;
};

// The four fields of one list-file line: the first three commas end Title, Updated and Url, and
// UpdateUrl is the rest, commas included.
struct ListLine {
    QString title, updated, url, updateUrl;
};
ListLine ParseListLine(const QString& line);

} // namespace koushin
