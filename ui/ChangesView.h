#pragma once

#include "check/PageMemory.h"

#include <QDialog>

#include <functional>

class QFormLayout;
class QLineEdit;
class QPushButton;
class QTextBrowser;

namespace koushin {

// What changed in one page since its version before, in a window of its own beside the main one:
// the page and both versions' times on top, the changes below, which the keyboard, a screen reader
// and the clipboard can all read.
class ChangesView : public QDialog {
    Q_OBJECT

public:
    explicit ChangesView(QWidget* parent = nullptr);

    // The row's page as it stands: its title, address and update address, and what the checks kept of it.
    struct Page {
        QString title;
        QString address;
        QString updateAddress;
        QString time; // the row's time: the current version's
        const PageRecord* record = nullptr;
    };
    // Shows `page` (the window made visible and active); what it shows stays as it was then.
    void showPage(const Page& page);
    // Opens the page in the browser, as the main window's own open does; the main window sets it.
    void setOpener(std::function<void(const QString& address)> open) { open_ = std::move(open); }

    QLineEdit* titleEdit = nullptr;
    QLineEdit* addressEdit = nullptr;
    QLineEdit* updateAddressEdit = nullptr; // shown only when it is not the page's address
    QLineEdit* previousTimeEdit = nullptr;
    QLineEdit* currentTimeEdit = nullptr;
    QTextBrowser* changesText = nullptr;
    QPushButton* openButton = nullptr;
    QPushButton* closeButton = nullptr;

private:
    QFormLayout* fields_ = nullptr;
    QString address_;
    std::function<void(const QString&)> open_;
};

} // namespace koushin
