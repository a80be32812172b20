#pragma once

#include <QDialog>
#include <QPointer>

class QLabel;
class QLineEdit;
class QPushButton;

namespace koushin {

// The entry dialog for one page: its title, its address and the address checked for updates. The
// main window creates it once and runs it with exec() for both adding and changing an entry; the
// caller sets the caption and the texts. It ends only through its OK and ｷｬﾝｾﾙ buttons (or Enter and
// Escape, which stand for them).
class TForm2 : public QDialog {
    Q_OBJECT

public:
    explicit TForm2(QWidget* parent = nullptr);

    void done(int result) override;

    // Controls, with the names the program has always used.
    QLabel* Label1 = nullptr;
    QLabel* Label2 = nullptr;
    QLabel* Label3 = nullptr;
    QLineEdit* edtTitle = nullptr;
    QLineEdit* edtURL = nullptr;
    QLineEdit* edtNew = nullptr;
    QPushButton* BitBtn1 = nullptr;
    QPushButton* BitBtn2 = nullptr;

protected:
    void closeEvent(QCloseEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;
    void showEvent(QShowEvent* event) override;
    void hideEvent(QHideEvent* event) override;

private:
    void centreOnScreen();

    QPointer<QWidget> lastFocus_;
    bool ending_ = false;
};

} // namespace koushin
