#pragma once

#include <QList>
#include <QStringList>
#include <QTableView>

namespace koushin {

// The grid of the page table. Besides Qt's selection it keeps the selected row: the row last clicked
// or moved to without Shift. Qt moves its current index to the far end of a Shift or drag range, but
// the commands act on the row where the range began, so that row is the one outlined.
class PageGrid : public QTableView {
    Q_OBJECT

public:
    explicit PageGrid(QWidget* parent = nullptr);

    // The selected row of the page table (1 to 299); 1 when the user has selected nothing.
    int selectedRow() const { return selectedRow_; }
    // Makes `row` (1 to 299) the selected row and the only one highlighted.
    void selectOnly(int row);

    // The columns' widths for the original font, and the texts each column must always show whole
    // (besides its caption). When the fonts in use need more, a column widens and `giver` narrows by
    // as much; the header is `rowHeight` high unless its font needs more. Fitted again whenever the
    // font or the style changes.
    void setColumnPlan(const QList<int>& widths, const QList<QStringList>& alwaysWhole, int giver, int rowHeight);
    // The width a column needs to show `text` whole in a cell, grid line included.
    int cellWidthFor(const QString& text) const;

    // The addresses (column `column`) of the highlighted rows that have one, top to bottom.
    QStringList selectedTexts(int column) const;

Q_SIGNALS:
    // A double click on a cell or on the header row.
    void gridDoubleClicked();
    // Enter or Return: open the selected row.
    void openRequested();
    // Ctrl+C (the platform's copy keys).
    void copyRequested();
    // A right click, or the menu key, on `row` (1 to 299), which is now the selected row.
    void rowMenuRequested(int row, const QPoint& globalPos);

protected:
    void mousePressEvent(QMouseEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;
    void mouseDoubleClickEvent(QMouseEvent* event) override;
    void contextMenuEvent(QContextMenuEvent* event) override;
    void paintEvent(QPaintEvent* event) override;
    void changeEvent(QEvent* event) override;

private:
    void fitColumns();

    int selectedRow_ = 1;
    QList<int> originalWidths_;
    QList<QStringList> alwaysWhole_;
    int giver_ = 0;
    int rowHeight_ = 0;
};

} // namespace koushin
