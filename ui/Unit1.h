#pragma once

#include "pages/PageTable.h"

#include <QMainWindow>

namespace koushin {

// The main window: owns the page table and the program's state for the whole run.
class TForm1 : public QMainWindow {
    Q_OBJECT

public:
    explicit TForm1(QWidget* parent = nullptr);

    PageTable& table() { return table_; }

private:
    PageTable table_;
};

} // namespace koushin
