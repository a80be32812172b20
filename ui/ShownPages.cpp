#include "ui/ShownPages.h"

#include "check/ChangeSignal.h"
#include "check/UpdateCheck.h"
#include "pages/PageTable.h"

#include <QApplication>
#include <QFont>
#include <QIcon>
#include <QStyle>
#include <QTextDocument>

#include <algorithm>

namespace koushin {

bool IsUpdatedMark(const QString& mark)
{
    return mark == kUpdateMark || mark == kErrorMark;
}

namespace {

// ﾌﾞﾛｸﾞ finds ブログ and ＡＢＣ finds abc: compatibility forms made alike, then case.
QString folded(const QString& text)
{
    return text.normalized(QString::NormalizationForm_KC).toCaseFolded();
}

} // namespace

ShownPages::ShownPages(PageTable& table, QObject* parent)
    : QSortFilterProxyModel(parent), table_(table), collator_(QLocale(QLocale::Japanese, QLocale::Japan))
{
    collator_.setNumericMode(true); // 第2回 before 第10回
    collator_.setCaseSensitivity(Qt::CaseInsensitive);
    // Connected before the proxy's own handlers, so that they filter with the new count. Which empty
    // rows are shown depends on every entry, not just the rows that changed: all rows are filtered again.
    connect(&table_, &QAbstractItemModel::dataChanged, this, &ShownPages::refilter);
    connect(&table_, &QAbstractItemModel::modelReset, this, &ShownPages::refilter);
    recount();
    setSourceModel(&table_);
}

void ShownPages::setUpdatedOnly(bool on)
{
    if (updatedOnly_ == on)
        return;
    updatedOnly_ = on;
    refilter();
}

void ShownPages::setFindText(const QString& text)
{
    const QString find = folded(text.trimmed());
    if (findText_ == find)
        return;
    findText_ = find;
    refilter();
}

bool ShownPages::found(int tableRow) const
{
    if (findText_.isEmpty())
        return true;
    for (const int column : {PageTable::Title, PageTable::Url, PageTable::UpdateUrl}) {
        if (folded(table_.Cell(column, tableRow)).contains(findText_))
            return true;
    }
    return false;
}

void ShownPages::setRowsToFill(int rows)
{
    rows = std::max(rows, 1);
    if (rowsToFill_ == rows)
        return;
    rowsToFill_ = rows;
    refilter();
}

void ShownPages::refilter()
{
    recount();
    invalidateRowsFilter();
    // A row may keep its place and change its number: an empty row that became an entry, say.
    if (rowCount() > 0)
        Q_EMIT headerDataChanged(Qt::Vertical, 0, rowCount() - 1);
    Q_EMIT refiltered();
}

void ShownPages::recount()
{
    shown_.assign(PageTable::kEntryRows, false);
    int entries = 0;
    for (int r = 1; r <= PageTable::kEntryRows; ++r) {
        if (table_.Cell(PageTable::Title, r).isEmpty())
            continue;
        const bool shown = (!updatedOnly_ || IsUpdatedMark(table_.Cell(PageTable::Mark, r))) && found(r);
        shown_[r - 1] = shown;
        entries += shown;
    }
    entriesShown_ = entries;
    // At least one empty row while the table has room: the place of the next entry, which a click can
    // select. None under what a find found, which would look like more pages found.
    int empty = findText_.isEmpty() ? std::max(rowsToFill_ - entries, 1) : 0;
    for (int r = 1; r <= PageTable::kEntryRows && empty > 0; ++r) {
        if (table_.Cell(PageTable::Title, r).isEmpty()) {
            shown_[r - 1] = true;
            --empty;
        }
    }
}

bool ShownPages::filterAcceptsRow(int sourceRow, const QModelIndex& sourceParent) const
{
    return !sourceParent.isValid() && sourceRow >= 0 && sourceRow < static_cast<int>(shown_.size()) &&
           shown_[sourceRow];
}

namespace {

// The marks in the order that matters most first: a changed page, then a failed one.
int markRank(const QString& mark)
{
    if (mark == kUpdateMark)
        return 0;
    return mark == kErrorMark ? 1 : 2;
}

// Where `a` goes against `b` in the column's ascending order: below 0 before, 0 a tie.
int compareTimes(const QString& a, const QString& b)
{
    const auto ta = SecondsOfDisplayTime(a.toStdString());
    const auto tb = SecondsOfDisplayTime(b.toStdString());
    if (ta && tb)
        return *ta < *tb ? -1 : (*ta > *tb ? 1 : 0);
    // A time written in the file by hand, not in the rows' form, after the times.
    if (ta || tb)
        return ta ? -1 : 1;
    return a.compare(b);
}

} // namespace

bool ShownPages::lessThan(const QModelIndex& left, const QModelIndex& right) const
{
    const int column = left.column();
    const int a = left.row() + 1;
    const int b = right.row() + 1;
    // A descending sort asks lessThan(right, left): what goes last either way, and ties kept in the
    // list's order either way (Qt's sort is stable only against the order shown before), must be
    // "less" there.
    const bool descending = sortOrder() == Qt::DescendingOrder;
    auto last = [descending](bool aLast) { return aLast == descending; };
    auto tie = [&] { return descending ? a > b : a < b; };
    // The empty rows, then the empty cells, last.
    const QString titleA = table_.Cell(PageTable::Title, a);
    const QString titleB = table_.Cell(PageTable::Title, b);
    if (titleA.isEmpty() != titleB.isEmpty())
        return last(titleA.isEmpty());
    if (titleA.isEmpty())
        return tie();
    const QString textA = table_.Cell(column, a);
    const QString textB = table_.Cell(column, b);
    if (textA.isEmpty() != textB.isEmpty())
        return last(textA.isEmpty());
    int order = 0;
    if (column == PageTable::Mark)
        order = markRank(textA) - markRank(textB);
    else if (column == PageTable::Updated)
        order = compareTimes(textA, textB);
    if (order == 0 && column != PageTable::Updated)
        order = collator_.compare(folded(textA), folded(textB));
    return order == 0 ? tie() : order < 0;
}

int ShownPages::tableRowAt(int shownRow) const
{
    const QModelIndex source = mapToSource(index(shownRow, 0));
    return source.isValid() ? source.row() + 1 : 0;
}

int ShownPages::shownRowOf(int tableRow) const
{
    if (tableRow < 1 || tableRow > PageTable::kEntryRows)
        return -1;
    const QModelIndex shown = mapFromSource(table_.index(tableRow - 1, 0));
    return shown.isValid() ? shown.row() : -1;
}

QVariant ShownPages::headerData(int section, Qt::Orientation orientation, int role) const
{
    if (orientation != Qt::Vertical)
        return QSortFilterProxyModel::headerData(section, orientation, role);
    if (role != Qt::DisplayRole)
        return {};
    const int row = tableRowAt(section);
    if (row < 1 || table_.Cell(PageTable::Title, row).isEmpty())
        return {};
    return QString::number(row);
}

void ShownPages::setStaleFrom(int tableRow)
{
    if (tableRow == staleFrom_)
        return;
    staleFrom_ = tableRow;
    if (rowCount() > 0)
        Q_EMIT dataChanged(index(0, PageTable::Mark), index(rowCount() - 1, PageTable::Mark), {Qt::ForegroundRole});
}

QVariant ShownPages::data(const QModelIndex& index, int role) const
{
    // The two marks differ by more than their words: a changed page in bold, a failed one with the
    // style's warning sign, both readable in any palette.
    if (index.column() == PageTable::Mark && (role == Qt::FontRole || role == Qt::DecorationRole)) {
        const QString mark = QSortFilterProxyModel::data(index, Qt::DisplayRole).toString();
        if (role == Qt::FontRole && mark == kUpdateMark) {
            // Only the weight: the rest comes from the grid's own font.
            QFont bold;
            bold.setBold(true);
            return bold;
        }
        if (role == Qt::DecorationRole && mark == kErrorMark)
            return QApplication::style()->standardIcon(QStyle::SP_MessageBoxWarning);
    }
    if (index.column() == PageTable::Mark && role == Qt::ForegroundRole && staleFrom_ > 0 &&
        tableRowAt(index.row()) >= staleFrom_)
        return QApplication::palette().color(QPalette::Disabled, QPalette::Text);
    QVariant value = QSortFilterProxyModel::data(index, role);
    // A tip that looks like markup would be read as markup: titles and addresses show as typed.
    if (role == Qt::ToolTipRole && value.isValid())
        return Qt::convertFromPlainText(value.toString(), Qt::WhiteSpaceNormal);
    return value;
}

} // namespace koushin
