#include "ui/PageGrid.h"

#include "pages/PageTable.h"
#include "ui/ColumnFit.h"
#include "ui/PageGridAccessible.h"
#include "ui/ShownPages.h"

#include <QActionGroup>
#include <QContextMenuEvent>
#include <QGuiApplication>
#include <QHeaderView>
#include <QKeyEvent>
#include <QMenu>
#include <QMouseEvent>
#include <QPainter>
#include <QScrollBar>
#include <QStyleHints>
#include <QStyleOptionHeader>

#include <algorithm>
#include <cstdlib>

namespace koushin {

namespace {

// A key that only modifies others, as Ctrl goes down before the C of Ctrl+C.
bool isModifierKey(int key)
{
    switch (key) {
    case Qt::Key_Control:
    case Qt::Key_Shift:
    case Qt::Key_Alt:
    case Qt::Key_AltGr:
    case Qt::Key_Meta:
    case Qt::Key_Super_L:
    case Qt::Key_Super_R:
    case Qt::Key_Hyper_L:
    case Qt::Key_Hyper_R:
        return true;
    default:
        return false;
    }
}

} // namespace

PageGrid::PageGrid(QWidget* parent) : QTableView(parent)
{
    PageGridAccessible::install();
    QHeaderView* captions = horizontalHeader();
    connect(captions, &QHeaderView::sectionDoubleClicked, this, &PageGrid::captionDoubleClicked);
    connect(captions, &QHeaderView::sectionClicked, this, &PageGrid::captionClicked);
    captions->setSectionsClickable(true);
    captions->viewport()->installEventFilter(this);
    captions->setContextMenuPolicy(Qt::CustomContextMenu);
    connect(captions, &QHeaderView::customContextMenuRequested, this, &PageGrid::showColumnMenu);
    // Both also in the window's menu, for the keyboard.
    columnMenu_ = new QMenu(QStringLiteral("表示する列(&L)"), this);
    columnMenu_->setObjectName(QStringLiteral("columnMenu"));
    connect(columnMenu_, &QMenu::aboutToShow, this, &PageGrid::fillColumnMenu);
    sortMenu_ = new QMenu(QStringLiteral("並べ替え(&S)"), this);
    sortMenu_->setObjectName(QStringLiteral("sortMenu"));
    connect(sortMenu_, &QMenu::aboutToShow, this, &PageGrid::fillSortMenu);
    // A row's number selects it as a click on the row does (Qt has highlighted it by now).
    connect(verticalHeader(), &QHeaderView::sectionPressed, this, [this](int section) {
        following_ = false;
        if (!(QGuiApplication::keyboardModifiers() & Qt::ShiftModifier))
            setSelectedRow(shown_->tableRowAt(section));
        viewport()->update();
    });
    connect(verticalHeader(), &QHeaderView::sectionDoubleClicked, this, &PageGrid::gridDoubleClicked);
    connect(horizontalHeader(), &QHeaderView::sectionResized, this,
            [this](int column, int, int newWidth) { columnDragged(column, newWidth); });
    // Any scrolling by the user (the wheel too goes through the bars) ends following the check's progress.
    for (QScrollBar* bar : {verticalScrollBar(), horizontalScrollBar()})
        connect(bar, &QAbstractSlider::actionTriggered, this, [this] { following_ = false; });
    applyStyleSheet();
}

void PageGrid::setTable(PageTable& table)
{
    table_ = &table;
    shown_ = new ShownPages(table, this);
    setModel(shown_);
    // The selected row may leave the grid (the filter, a check changing marks): the commands must
    // never act on a row the user cannot see. Queued, so that the grid has taken in the change first.
    connect(shown_, &QAbstractItemModel::rowsRemoved, this, &PageGrid::keepSelectionShown, Qt::QueuedConnection);
    connect(shown_, &QAbstractItemModel::modelReset, this, &PageGrid::keepSelectionShown, Qt::QueuedConnection);
}

void PageGrid::setUpdatedOnly(bool on)
{
    shown_->setUpdatedOnly(on);
    updateGeometries(); // the scroll range, which Qt brings up to date only later
    keepSelectionShown();
    scrollToRow(selectedRow_); // the rows above it may have come or gone
}

void PageGrid::setFindText(const QString& text)
{
    shown_->setFindText(text);
    updateGeometries();
    keepSelectionShown();
    scrollToRow(selectedRow_);
}

void PageGrid::setSelectedRow(int row)
{
    if (row == selectedRow_)
        return;
    selectedRow_ = row;
    Q_EMIT selectedRowChanged(row);
}

void PageGrid::selectOnly(int row)
{
    const QModelIndex at = indexOf(row, 0);
    if (at.isValid())
        selectionModel()->setCurrentIndex(at, QItemSelectionModel::ClearAndSelect | QItemSelectionModel::Rows);
    else
        selectionModel()->clear();
    setSelectedRow(row);
    viewport()->update();
}

void PageGrid::selectNothing(int row)
{
    selectionModel()->clear();
    setSelectedRow(row);
    viewport()->update();
}

void PageGrid::keepSelectionShown()
{
    if (shown_->shownRowOf(selectedRow_) >= 0)
        return;
    const int first = shown_->tableRowAt(0);
    if (first > 0 && !table_->Cell(PageTable::Title, first).isEmpty())
        selectOnly(first);
    else
        selectNothing(first > 0 ? first : 1);
    scrollToRow(selectedRow_);
}

QModelIndex PageGrid::indexOf(int row, int column) const
{
    const int shown = shown_->shownRowOf(row);
    return shown < 0 ? QModelIndex() : shown_->index(shown, column);
}

void PageGrid::scrollToRow(int row)
{
    const QModelIndex at = indexOf(row, PageTable::Title);
    if (at.isValid())
        scrollTo(at);
}

void PageGrid::follow(int row)
{
    if (following_)
        scrollToRow(row);
}

void PageGrid::setColumnPlan(const QList<int>& widths, const QList<QStringList>& alwaysWhole, int giver, int rowHeight)
{
    originalWidths_ = widths;
    alwaysWhole_ = alwaysWhole;
    giver_ = giver;
    rowHeight_ = rowHeight;
    fitColumns();
}

void PageGrid::setGrowingColumns(const QList<int>& columns)
{
    growing_ = columns;
    applyColumnWidths();
}

void PageGrid::setColumnWidthsAtFirstWidth(const QList<int>& widths)
{
    if (widths.size() != widths_.size())
        return;
    widths_ = widths;
    applyColumnWidths();
}

int PageGrid::cellWidthFor(const QString& text, bool bold) const
{
    QStyleOptionViewItem option;
    initViewItemOption(&option);
    option.font.setBold(bold);
    option.fontMetrics = QFontMetrics(option.font);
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
            need = std::max(need, cellWidthFor(text, c == PageTable::Mark)); // a changed page's mark is bold
        needed << need;
    }
    const QList<int> fitted = FittedColumnWidths(originalWidths_, needed, giver_);
    // A column the user has dragged keeps its width; the others follow the fonts.
    if (widths_.size() != fitted.size()) {
        widths_ = fitted;
    } else {
        for (int c = 0; c < fitted.size(); ++c) {
            if (widths_[c] == fitted_.value(c))
                widths_[c] = fitted[c];
        }
    }
    fitted_ = fitted;
    applyColumnWidths();
    // A line above and below the caption, as a cell has its grid line.
    horizontalHeader()->setFixedHeight(std::max(rowHeight_, horizontalHeader()->fontMetrics().height() + 2));
    fitRowNumbers();
}

void PageGrid::fitRowNumbers()
{
    // As wide as the highest number, bold as a highlighted row's is drawn, so that the grid never
    // shifts sideways as the list grows or rows are highlighted.
    QHeaderView* numbers = verticalHeader();
    QFont bold = numbers->font();
    bold.setBold(true);
    QStyleOptionHeader option;
    option.initFrom(numbers);
    option.orientation = Qt::Vertical;
    option.fontMetrics = QFontMetrics(bold);
    option.text = QString::number(PageTable::kEntryRows);
    numbers->setFixedWidth(style()->sizeFromContents(QStyle::CT_HeaderSection, &option, QSize(), numbers).width());
}

int PageGrid::roomLeft() const
{
    int own = 0;
    for (int c = 0; c < widths_.size(); ++c)
        own += horizontalHeader()->isSectionHidden(c) ? 0 : widths_[c];
    return std::max(viewport()->width() - own, 0);
}

QList<int> PageGrid::growingShown() const
{
    QList<int> columns;
    for (const int c : growing_) {
        if (!horizontalHeader()->isSectionHidden(c))
            columns << c;
    }
    return columns;
}

int PageGrid::growthOf(int column, int room) const
{
    // A hidden column's share goes to the others.
    const QList<int> growing = growingShown();
    const qsizetype at = growing.indexOf(column);
    if (at < 0 || room <= 0)
        return 0;
    int total = 0;
    int before = 0;
    for (qsizetype i = 0; i < growing.size(); ++i) {
        const int planned = originalWidths_.value(growing[i]);
        total += planned;
        if (i < at)
            before += planned;
    }
    if (total <= 0)
        return 0;
    // Shares of a running sum, so that they add up to the room exactly: no pixel left over for a scroll bar.
    const int through = before + originalWidths_.value(column);
    return static_cast<int>(static_cast<long long>(room) * through / total -
                            static_cast<long long>(room) * before / total);
}

void PageGrid::applyColumnWidths()
{
    if (widths_.isEmpty())
        return;
    applyingWidths_ = true;
    const int room = roomLeft();
    for (int c = 0; c < widths_.size(); ++c)
        setColumnWidth(c, std::max(widths_[c] + growthOf(c, room), horizontalHeader()->minimumSectionSize()));
    applyingWidths_ = false;
}

void PageGrid::columnDragged(int column, int newWidth)
{
    if (applyingWidths_ || column < 0 || column >= widths_.size())
        return;
    widths_[column] = newWidth;
    // While the columns fill the grid, a growing column's own width is what, with its share of the
    // room that then remains, makes it as wide as the user dragged it; the other growing columns give
    // or take the difference, and the grid stays filled.
    const QList<int> growing = growingShown();
    const qsizetype at = growing.indexOf(column);
    int planned = 0;
    for (const int c : growing)
        planned += originalWidths_.value(c);
    const int share = originalWidths_.value(column);
    if (at >= 0 && planned > share && share > 0) {
        int others = 0;
        for (int c = 0; c < widths_.size(); ++c)
            others += c == column || horizontalHeader()->isSectionHidden(c) ? 0 : widths_[c];
        const int room = viewport()->width() - others; // for this column and its share
        const long long own =
            (static_cast<long long>(newWidth) * planned - static_cast<long long>(room) * share) / (planned - share);
        if (own < newWidth) { // else there is no room to share: the column is as dragged
            // The shares are whole pixels: the nearest width of the three around the exact one.
            auto off = [&](int w) { return std::abs(w + growthOf(column, room - w) - newWidth); };
            int best = static_cast<int>(own);
            for (const int w : {best - 1, best + 1}) {
                if (w >= 1 && off(w) < off(best))
                    best = w;
            }
            widths_[column] = std::max(best, 1);
        }
    }
    applyColumnWidths();
    Q_EMIT columnDraggedByUser();
}

void PageGrid::applyStyleSheet()
{
    // Grid lines a third of the way from the background to the text: visible in light and dark
    // palettes (Fusion's are a shade off a dark background). A widget with a style sheet keeps the
    // palette it was made with, so the colour is taken once.
    const QColor base = palette().color(QPalette::Base);
    const QColor text = palette().color(QPalette::Text);
    auto blend = [](int from, int to) { return from + (to - from) / 3; };
    const QString colour =
        QColor(blend(base.red(), text.red()), blend(base.green(), text.green()), blend(base.blue(), text.blue()))
            .name();
    // The row numbers, right-aligned, are kept off their column's edges, bold or not, in any font.
    setStyleSheet(QStringLiteral("QTableView { gridline-color: %1; } QTableView::item { padding: 0px 1px; } "
                                 "QHeaderView::section:vertical { padding: 0px 0.3em; }")
                      .arg(colour));
}

QList<int> PageGrid::highlightedRows() const
{
    QList<int> rows;
    for (const QModelIndex& index : selectionModel()->selectedRows()) {
        if (const int row = shown_->tableRowAt(index.row()); row > 0)
            rows << row;
    }
    std::sort(rows.begin(), rows.end());
    return rows;
}

QStringList PageGrid::selectedTexts(int column) const
{
    QList<int> rows = highlightedRows();
    if (rows.isEmpty())
        rows << selectedRow_;
    QStringList texts;
    for (const int row : rows) {
        const QString text = row > 0 ? table_->Cell(column, row) : QString();
        if (!text.isEmpty())
            texts << text;
    }
    return texts;
}

void PageGrid::setSort(int column, Qt::SortOrder order)
{
    if (column < 0 || column >= PageTable::kColumns || horizontalHeader()->isSectionHidden(column)) {
        column = -1;
        order = Qt::AscendingOrder;
    }
    sortColumn_ = column;
    sortOrder_ = order;
    // The arrow only while sorted: the header then has it on the column the order comes from.
    horizontalHeader()->setSortIndicatorShown(column >= 0);
    horizontalHeader()->setSortIndicator(column, order);
    if (shown_ != nullptr) {
        shown_->sort(column, order);
        scrollToRow(selectedRow_);
    }
}

void PageGrid::captionClicked(int column)
{
    if (ignoreClick_) {
        ignoreClick_ = false;
        setSort(sortColumn_, sortOrder_); // the header turned its arrow by itself
        return;
    }
    if (column != sortColumn_)
        setSort(column, Qt::AscendingOrder);
    else if (sortOrder_ == Qt::AscendingOrder)
        setSort(column, Qt::DescendingOrder);
    else
        setSort(-1, Qt::AscendingOrder);
    Q_EMIT viewChangedByUser();
}

void PageGrid::captionDoubleClicked()
{
    // Its first click sorted: undone.
    setSort(sortBeforeClick_, orderBeforeClick_);
    ignoreClick_ = true;
    Q_EMIT viewChangedByUser();
    Q_EMIT gridDoubleClicked();
}

bool PageGrid::eventFilter(QObject* watched, QEvent* event)
{
    // A press starts a click of its own, whatever the last one was; unless it is a double click's
    // second, what it may sort is what a double click gives back.
    if (watched == horizontalHeader()->viewport() && event->type() == QEvent::MouseButtonPress) {
        ignoreClick_ = false;
        const quint64 time = static_cast<QMouseEvent*>(event)->timestamp();
        if (lastPressTime_ == 0 ||
            time - lastPressTime_ > quint64(QGuiApplication::styleHints()->mouseDoubleClickInterval())) {
            sortBeforeClick_ = sortColumn_;
            orderBeforeClick_ = sortOrder_;
        }
        lastPressTime_ = time;
    }
    return QTableView::eventFilter(watched, event);
}

QList<int> PageGrid::hiddenColumns() const
{
    QList<int> hidden;
    for (int c = 0; c < PageTable::kColumns; ++c) {
        if (horizontalHeader()->isSectionHidden(c))
            hidden << c;
    }
    return hidden;
}

void PageGrid::setHiddenColumns(const QList<int>& columns)
{
    // One column always stays, so that the captions' menu can be had again.
    int shown = PageTable::kColumns;
    for (int c = 0; c < PageTable::kColumns; ++c) {
        const bool hide = columns.contains(c) && shown > 1;
        shown -= hide ? 1 : 0;
        horizontalHeader()->setSectionHidden(c, hide);
    }
    if (sortColumn_ >= 0 && horizontalHeader()->isSectionHidden(sortColumn_))
        setSort(-1, Qt::AscendingOrder);
    applyColumnWidths();
}

void PageGrid::setColumnShown(int column, bool shown)
{
    QList<int> hidden = hiddenColumns();
    if (shown)
        hidden.removeAll(column);
    else if (!hidden.contains(column))
        hidden << column;
    setHiddenColumns(hidden);
    Q_EMIT viewChangedByUser();
}

void PageGrid::fillColumnMenu()
{
    columnMenu_->clear();
    const QList<int> hidden = hiddenColumns();
    for (int c = 0; c < PageTable::kColumns; ++c) {
        QAction* action = columnMenu_->addAction(model()->headerData(c, Qt::Horizontal).toString());
        action->setCheckable(true);
        action->setChecked(!hidden.contains(c));
        // The last column shown cannot go.
        action->setEnabled(hidden.contains(c) || hidden.size() < PageTable::kColumns - 1);
        connect(action, &QAction::toggled, this, [this, c](bool on) { setColumnShown(c, on); });
    }
}

void PageGrid::fillSortMenu()
{
    sortMenu_->clear();
    auto* choices = new QActionGroup(sortMenu_);
    auto add = [&](const QString& text, int column) {
        QAction* action = sortMenu_->addAction(text);
        action->setCheckable(true);
        action->setChecked(sortColumn_ == column);
        action->setEnabled(column < 0 || !horizontalHeader()->isSectionHidden(column));
        choices->addAction(action);
        connect(action, &QAction::triggered, this, [this, column] {
            setSort(column, column == sortColumn_ ? sortOrder_ : Qt::AscendingOrder);
            Q_EMIT viewChangedByUser();
        });
    };
    add(QStringLiteral("一覧の順"), -1);
    for (int c = 0; c < PageTable::kColumns; ++c)
        add(model()->headerData(c, Qt::Horizontal).toString(), c);
    sortMenu_->addSeparator();
    QAction* reversed = sortMenu_->addAction(QStringLiteral("逆順"));
    reversed->setCheckable(true);
    reversed->setChecked(sortColumn_ >= 0 && sortOrder_ == Qt::DescendingOrder);
    reversed->setEnabled(sortColumn_ >= 0);
    connect(reversed, &QAction::toggled, this, [this](bool on) {
        setSort(sortColumn_, on ? Qt::DescendingOrder : Qt::AscendingOrder);
        Q_EMIT viewChangedByUser();
    });
}

void PageGrid::showColumnMenu(const QPoint& at)
{
    columnMenu_->popup(horizontalHeader()->viewport()->mapToGlobal(at));
}

void PageGrid::mousePressEvent(QMouseEvent* event)
{
    following_ = false;
    const QModelIndex at = indexAt(event->position().toPoint());
    QTableView::mousePressEvent(event);
    if (at.isValid() && !(event->modifiers() & Qt::ShiftModifier))
        setSelectedRow(shown_->tableRowAt(at.row()));
    viewport()->update();
}

void PageGrid::keyPressEvent(QKeyEvent* event)
{
    following_ = false;
    if ((event->key() == Qt::Key_Return || event->key() == Qt::Key_Enter) &&
        (event->modifiers() & ~Qt::KeypadModifier) == Qt::NoModifier) {
        Q_EMIT openRequested();
        return;
    }
    if (event->matches(QKeySequence::Copy)) {
        Q_EMIT copyRequested();
        return;
    }
    if (event->key() == Qt::Key_Escape && event->modifiers() == Qt::NoModifier) {
        Q_EMIT escapePressed();
        return;
    }
    // The keys for a context menu (the platform makes no context menu event of them here).
    if (event->key() == Qt::Key_Menu || (event->key() == Qt::Key_F10 && event->modifiers() == Qt::ShiftModifier)) {
        openMenuAtSelectedRow();
        return;
    }
    QTableView::keyPressEvent(event);
    // A modifier key alone moves nothing, yet Qt's current cell may be the far end of a Shift range.
    // Its modifiers cannot tell: Qt 6 flips the key's own bit in them.
    if (!isModifierKey(event->key()) && !(event->modifiers() & Qt::ShiftModifier) && currentIndex().isValid())
        setSelectedRow(shown_->tableRowAt(currentIndex().row()));
    viewport()->update();
}

void PageGrid::mouseDoubleClickEvent(QMouseEvent* event)
{
    QTableView::mouseDoubleClickEvent(event);
    const QModelIndex at = indexAt(event->position().toPoint());
    if (!at.isValid())
        return;
    if (at.column() == PageTable::Mark)
        Q_EMIT markDoubleClicked(shown_->tableRowAt(at.row()));
    else
        Q_EMIT gridDoubleClicked();
}

void PageGrid::contextMenuEvent(QContextMenuEvent* event)
{
    if (event->reason() != QContextMenuEvent::Mouse) {
        openMenuAtSelectedRow();
        return;
    }
    const QModelIndex at = indexAt(event->pos());
    if (!at.isValid())
        return;
    selectOnly(shown_->tableRowAt(at.row()));
    Q_EMIT rowMenuRequested(selectedRow_, event->globalPos());
}

void PageGrid::openMenuAtSelectedRow()
{
    const QModelIndex row = indexOf(selectedRow_, PageTable::Title);
    if (!row.isValid())
        return;
    scrollTo(row);
    Q_EMIT rowMenuRequested(selectedRow_, viewport()->mapToGlobal(visualRect(row).center()));
}

void PageGrid::paintEvent(QPaintEvent* event)
{
    QTableView::paintEvent(event);
    // The commands act on the selected row, which need not be where Qt's current cell is: outline it
    // (an empty row only when the user chose it).
    const int row = shown_ != nullptr ? shown_->shownRowOf(selectedRow_) : -1;
    if (row < 0)
        return;
    const bool highlighted = selectionModel()->isRowSelected(row, QModelIndex());
    if (!highlighted && table_->Cell(PageTable::Title, selectedRow_).isEmpty())
        return;
    const int last = model()->columnCount() - 1;
    const int left = columnViewportPosition(0);
    const int right = columnViewportPosition(last) + columnWidth(last);
    const QRect outline(left, rowViewportPosition(row), right - left - 1, rowHeight(row) - 1);
    QPainter painter(viewport());
    painter.setPen(QPen(palette().color(highlighted ? QPalette::HighlightedText : QPalette::Text), 1, Qt::DotLine));
    painter.drawRect(outline.adjusted(0, 0, -1, -1));
}

void PageGrid::resizeEvent(QResizeEvent* event)
{
    QTableView::resizeEvent(event);
    applyColumnWidths();
    if (shown_ != nullptr)
        shown_->setRowsToFill(viewport()->height() / std::max(verticalHeader()->defaultSectionSize(), 1) + 1);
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
