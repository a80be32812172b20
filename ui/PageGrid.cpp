#include "ui/PageGrid.h"

#include "ui/ColumnFit.h"

#include <QContextMenuEvent>
#include <QHeaderView>
#include <QKeyEvent>
#include <QMouseEvent>
#include <QPainter>

#include <algorithm>

namespace koushin {

PageGrid::PageGrid(QWidget* parent) : QTableView(parent)
{
    connect(horizontalHeader(), &QHeaderView::sectionDoubleClicked, this, &PageGrid::gridDoubleClicked);
}

void PageGrid::selectOnly(int row)
{
    selectedRow_ = row;
    selectionModel()->setCurrentIndex(model()->index(row - 1, 0),
                                      QItemSelectionModel::ClearAndSelect | QItemSelectionModel::Rows);
    viewport()->update();
}

void PageGrid::setColumnPlan(const QList<int>& widths, const QList<QStringList>& alwaysWhole, int giver,
                                   int rowHeight)
{
    originalWidths_ = widths;
    alwaysWhole_ = alwaysWhole;
    giver_ = giver;
    rowHeight_ = rowHeight;
    fitColumns();
}

int PageGrid::cellWidthFor(const QString& text) const
{
    QStyleOptionViewItem option;
    initViewItemOption(&option);
    option.text = text;
    option.features |= QStyleOptionViewItem::HasDisplay;
    const int width = style()->sizeFromContents(QStyle::CT_ItemViewItem, &option, QSize(), this).width();
    return width + (showGrid() ? 1 : 0);
}

void PageGrid::fitColumns()
{
    if (originalWidths_.isEmpty())
        return;
    QList<int> needed;
    for (int c = 0; c < originalWidths_.size(); ++c) {
        int need = horizontalHeader()->sectionSizeHint(c);
        for (const QString& text : alwaysWhole_.value(c))
            need = std::max(need, cellWidthFor(text));
        needed << need;
    }
    const QList<int> widths = FittedColumnWidths(originalWidths_, needed, giver_);
    for (int c = 0; c < widths.size(); ++c)
        setColumnWidth(c, widths[c]);
    // A line above and below the caption, as a cell has its grid line.
    horizontalHeader()->setFixedHeight(std::max(rowHeight_, horizontalHeader()->fontMetrics().height() + 2));
}

QStringList PageGrid::selectedTexts(int column) const
{
    QList<int> rows;
    for (const QModelIndex& index : selectionModel()->selectedRows())
        rows << index.row();
    if (rows.isEmpty())
        rows << selectedRow_ - 1;
    std::sort(rows.begin(), rows.end());
    QStringList texts;
    for (const int row : rows) {
        const QString text = model()->index(row, column).data().toString();
        if (!text.isEmpty())
            texts << text;
    }
    return texts;
}

void PageGrid::mousePressEvent(QMouseEvent* event)
{
    const QModelIndex at = indexAt(event->position().toPoint());
    if (at.isValid() && !(event->modifiers() & Qt::ShiftModifier))
        selectedRow_ = at.row() + 1;
    QTableView::mousePressEvent(event);
    viewport()->update();
}

void PageGrid::keyPressEvent(QKeyEvent* event)
{
    if ((event->key() == Qt::Key_Return || event->key() == Qt::Key_Enter) &&
        (event->modifiers() & ~Qt::KeypadModifier) == Qt::NoModifier) {
        Q_EMIT openRequested();
        return;
    }
    if (event->matches(QKeySequence::Copy)) {
        Q_EMIT copyRequested();
        return;
    }
    QTableView::keyPressEvent(event);
    if (!(event->modifiers() & Qt::ShiftModifier) && currentIndex().isValid())
        selectedRow_ = currentIndex().row() + 1;
    viewport()->update();
}

void PageGrid::mouseDoubleClickEvent(QMouseEvent* event)
{
    QTableView::mouseDoubleClickEvent(event);
    if (indexAt(event->position().toPoint()).isValid())
        Q_EMIT gridDoubleClicked();
}

void PageGrid::contextMenuEvent(QContextMenuEvent* event)
{
    QPoint where = event->globalPos();
    if (event->reason() == QContextMenuEvent::Mouse) {
        const QModelIndex at = indexAt(event->pos());
        if (!at.isValid())
            return;
        selectOnly(at.row() + 1);
    } else {
        const QModelIndex row = model()->index(selectedRow_ - 1, 0);
        scrollTo(row);
        where = viewport()->mapToGlobal(visualRect(row).center());
    }
    Q_EMIT rowMenuRequested(selectedRow_, where);
}

void PageGrid::paintEvent(QPaintEvent* event)
{
    QTableView::paintEvent(event);
    // The commands act on the selected row, which need not be where Qt's current cell is: outline it.
    const int row = selectedRow_ - 1;
    const int last = model()->columnCount() - 1;
    const int left = columnViewportPosition(0);
    const int right = columnViewportPosition(last) + columnWidth(last);
    const QRect outline(left, rowViewportPosition(row), right - left - 1, rowHeight(row) - 1);
    const bool highlighted = selectionModel()->isRowSelected(row, QModelIndex());
    QPainter painter(viewport());
    painter.setPen(QPen(palette().color(highlighted ? QPalette::HighlightedText : QPalette::Text), 1, Qt::DotLine));
    painter.drawRect(outline.adjusted(0, 0, -1, -1));
}

void PageGrid::changeEvent(QEvent* event)
{
    QTableView::changeEvent(event);
    if (event->type() == QEvent::FontChange) {
        // The style sheet keeps the header from inheriting the grid's font by itself.
        horizontalHeader()->setFont(font());
        verticalHeader()->setFont(font());
    }
    if (event->type() == QEvent::FontChange || event->type() == QEvent::StyleChange)
        fitColumns();
}

} // namespace koushin
