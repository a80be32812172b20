#pragma once

#include <QDialog>
#include <QTimer>

#include <cstdint>
#include <functional>

class QLabel;
class QLineEdit;
class QPushButton;

namespace koushin {

class TitleFetch;

// The entry dialog for one page: its title, its address and the address checked for updates. The
// main window creates it once and runs it with exec() for both adding and changing an entry; the
// caller sets the caption and the texts. It ends only through its OK and ｷｬﾝｾﾙ buttons (or Enter and
// Escape, which stand for them). An address typed or pasted while the title is empty brings the
// page's own title into it, fetched in the background while the user goes on typing, to keep or change.
class PageDialog : public QDialog {
    Q_OBJECT

public:
    explicit PageDialog(QWidget* parent = nullptr);

    // Asked when OK is pressed: the field whose text is refused (the check has told the user why), or
    // nullptr to close. A refused text stays in the open dialog, with the focus on it, to be corrected.
    void setAcceptCheck(std::function<QLineEdit*()> check) { acceptCheck_ = std::move(check); }

    void accept() override;
    void done(int result) override;

    // The fetch of the pages' titles (tests trust their own authority through its client).
    TitleFetch& titles();
    // How long the address must rest before its page's title is asked for.
    static constexpr int kAddressPauseMs = 400;

Q_SIGNALS:
    // The answer for the address's title came (empty: there was none); the title field has it if the
    // user had typed none meanwhile.
    void pageTitleFetched(const QString& title);

public:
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

    // Asks for the title of the page now in the address field, if the title is still the user's to fill.
    void fetchTitle();
    void onTitleFetched(std::uint64_t id, const QString& title, const QString& failure);
    // Whether the title field holds nothing the user typed: empty, or the title fetched before.
    bool titleIsOurs() const;

    std::function<QLineEdit*()> acceptCheck_;
    bool ending_ = false;
    TitleFetch* titles_ = nullptr;
    std::uint64_t titleFetch_ = 0; // the fetch under way, 0 for none
    QString fetchedTitle_;         // what a fetch put in the title field
    QTimer addressPause_;
};

} // namespace koushin
