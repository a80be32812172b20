/*
 * Tracks a 1-based selected row through mouse, keyboard and code, and reports double clicks
 * through one signal.
 */
#include "ui/StringGridView.h"

#include <QHeaderView>
#include <QKeyEvent>
#include <QMouseEvent>

namespace koushin {

StringGridView::StringGridView(QWidget* parent) : QTableView(parent)
{
    // The header is a widget of its own: its double clicks bypass mouseDoubleClickEvent.
    connect(horizontalHeader(), &QHeaderView::sectionDoubleClicked, this, &StringGridView::gridDoubleClicked);
}

void StringGridView::mousePressEvent(QMouseEvent* event)
{
    const QModelIndex at = indexAt(event->position().toPoint());
    // Stored before Qt's handler runs, so slots it triggers already read the new row.
    if (at.isValid() && !(event->modifiers() & Qt::ShiftModifier))
        selectedRow_ = at.row() + 1;
    QTableView::mousePressEvent(event);
}

void StringGridView::keyPressEvent(QKeyEvent* event)
{
    // Qt must move the current index first; its row is read afterwards.
    QTableView::keyPressEvent(event);
    if (!(event->modifiers() & Qt::ShiftModifier) && currentIndex().isValid())
        selectedRow_ = currentIndex().row() + 1;
}

void StringGridView::mouseDoubleClickEvent(QMouseEvent* event)
{
    QTableView::mouseDoubleClickEvent(event);
    if (indexAt(event->position().toPoint()).isValid())
        Q_EMIT gridDoubleClicked();
}

void StringGridView::selectTableRow(int row)
{
    selectedRow_ = row;
    const QModelIndex index = model()->index(row - 1, 1);
    setCurrentIndex(index);
    selectRow(row - 1);
    scrollTo(index);
}

} // namespace koushin
