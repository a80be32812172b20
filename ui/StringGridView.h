#pragma once

#include <QTableView>

namespace koushin {

// The grid of the page table. Besides Qt's selection it keeps the selected row: the row last clicked
// or moved to without Shift. Qt moves its current index to the far end of a Shift or drag range, but
// the commands act on the row where the range began.
class StringGridView : public QTableView {
    Q_OBJECT

public:
    explicit StringGridView(QWidget* parent = nullptr);

    // The selected row of the page table (1 to 299); 1 when the user has selected nothing.
    int selectedRow() const { return selectedRow_; }
    // Makes `row` of the page table the selected row, highlighted and scrolled into view.
    void selectTableRow(int row);

Q_SIGNALS:
    // A double click on a cell or on the header row.
    void gridDoubleClicked();

protected:
    void mousePressEvent(QMouseEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;
    void mouseDoubleClickEvent(QMouseEvent* event) override;

private:
    int selectedRow_ = 1;
};

} // namespace koushin
