#pragma once

#include <QDialog>

#include <functional>

class QLabel;
class QLineEdit;
class QPushButton;

namespace koushin {

// The entry dialog for one page: its title, its address and the address checked for updates. The
// main window creates it once and runs it with exec() for both adding and changing an entry; the
// caller sets the caption and the texts. It ends only through its OK and ｷｬﾝｾﾙ buttons (or Enter and
// Escape, which stand for them).
class PageDialog : public QDialog {
    Q_OBJECT

public:
    explicit PageDialog(QWidget* parent = nullptr);

    // Asked when OK is pressed: the field whose text is refused (the check has told the user why), or
    // nullptr to close. A refused text stays in the open dialog, with the focus on it, to be corrected.
    void setAcceptCheck(std::function<QLineEdit*()> check) { acceptCheck_ = std::move(check); }

    void accept() override;
    void done(int result) override;

    // The controls, public so that tests can drive them.
    QLabel* titleLabel = nullptr;
    QLabel* urlLabel = nullptr;
    QLabel* updateUrlLabel = nullptr;
    QLineEdit* titleEdit = nullptr;
    QLineEdit* urlEdit = nullptr;
    QLineEdit* updateUrlEdit = nullptr;
    QPushButton* okButton = nullptr;
    QPushButton* cancelButton = nullptr;

protected:
    void closeEvent(QCloseEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;
    void showEvent(QShowEvent* event) override;
    void changeEvent(QEvent* event) override;

private:
    void centreOnScreen();
    // The original layout, with rows and buttons only as much taller and the fields only as much
    // narrower as the fonts and the style need to show their texts whole.
    void fitLayout();

    std::function<QLineEdit*()> acceptCheck_;
    bool ending_ = false;
};

} // namespace koushin
