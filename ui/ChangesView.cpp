/*
 * Builds a dialog once and refills it for each page it is asked to show. The constructor lays out
 * read-only fields, a text area and two buttons. showPage then copies the page's strings into them
 * and turns its record into either marked-up changes or a plain sentence saying why there are
 * none. The address from the latest showPage is kept for the open button, which hands it to the
 * callback given through setOpener.
 */
#include "ui/ChangesView.h"

#include "check/ChangeSignal.h"
#include "check/TextChanges.h"
#include "ui/ChangesText.h"
#include "ui/UiFont.h"

#include <QFormLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QTextBrowser>
#include <QVBoxLayout>

#include <chrono>
#include <limits>

namespace koushin {

namespace {

// A read-only line edit rather than a label, so the text can be selected and copied. QLineEdit
// cuts text at 32767 characters by default, hence the raised limit.
QLineEdit* shownField(QWidget* parent)
{
    auto* field = new QLineEdit(parent);
    field->setReadOnly(true);
    field->setMaxLength(std::numeric_limits<int>::max());
    return field;
}

// The version before's time: as its row showed it, else (a record from before that was kept) when
// its text was last read.
QString previousTimeOf(const PageRecord& record)
{
    if (!record.previousTime.isEmpty())
        return record.previousTime;
    if (record.text.previous.isNull())
        return QStringLiteral("なし");
    // `seen` is taken as whole seconds since the system clock's epoch.
    const auto seen = std::chrono::system_clock::time_point(std::chrono::seconds(record.text.previous.seen));
    return QString::fromStdString(DisplayTimeOf(seen)) + QStringLiteral(" (本文を読んだ日時)");
}

} // namespace

ChangesView::ChangesView(QWidget* parent) : QDialog(parent)
{
    setFont(JapaneseUiFont(12));
    setSizeGripEnabled(true);
    fields_ = new QFormLayout;
    QFormLayout* fields = fields_;
    auto addRow = [&](const QString& caption, QLineEdit* field) {
        auto* label = new QLabel(caption, this);
        label->setBuddy(field); // names the field to assistive tools
        fields->addRow(label, field);
    };
    titleEdit = shownField(this);
    addressEdit = shownField(this);
    updateAddressEdit = shownField(this);
    previousTimeEdit = shownField(this);
    currentTimeEdit = shownField(this);
    addRow(QStringLiteral("ﾎｰﾑﾍﾟｰｼﾞﾀｲﾄﾙ："), titleEdit);
    addRow(QStringLiteral("URL："), addressEdit);
    addRow(QStringLiteral("更新ﾍﾟｰｼﾞURL："), updateAddressEdit);
    addRow(QStringLiteral("前の版："), previousTimeEdit);
    addRow(QStringLiteral("今の版："), currentTimeEdit);

    changesText = new QTextBrowser(this);
    changesText->setAccessibleName(QStringLiteral("変更点"));
    changesText->setOpenLinks(false); // nothing of the page is a link here
    changesText->setUndoRedoEnabled(false);
    // Must come before any setHtml: QTextDocument applies a default style sheet only to HTML set
    // after it.
    changesText->document()->setDefaultStyleSheet(ChangesStyleSheet());
    // Read with the keyboard's cursor as any text; selected and copied as any text.
    changesText->setTextInteractionFlags(Qt::TextSelectableByKeyboard | Qt::TextSelectableByMouse);

    openButton = new QPushButton(QStringLiteral("ﾌﾞﾗｳｻﾞで開く"), this);
    closeButton = new QPushButton(QStringLiteral("閉じる"), this);
    // Enter in the text opens nothing and closes nothing.
    for (QPushButton* button : {openButton, closeButton})
        button->setAutoDefault(false);
    // The callback is looked up at the click, so it may be set after construction; without one, or
    // with an empty address, the click does nothing.
    connect(openButton, &QPushButton::clicked, this, [this] {
        if (open_ && !address_.isEmpty())
            open_(address_);
    });
    connect(closeButton, &QPushButton::clicked, this, &QDialog::close);
    auto* buttons = new QHBoxLayout;
    buttons->addStretch(1);
    buttons->addWidget(openButton);
    buttons->addWidget(closeButton);

    auto* layout = new QVBoxLayout(this);
    layout->addLayout(fields);
    layout->addWidget(changesText, 1);
    layout->addLayout(buttons);
    setTabOrder(changesText, openButton);
    setTabOrder(openButton, closeButton);
    setTabOrder(closeButton, titleEdit);
    resize(640, 480);
}

void ChangesView::showPage(const Page& page)
{
    // Stands in for a null record, so the code below needs no null checks; static, so the
    // reference to it stays valid.
    static const PageRecord kNothingKept;
    const PageRecord& record = page.record ? *page.record : kNothingKept;
    setWindowTitle(QStringLiteral("変更点 - %1").arg(page.title));
    // Copied because the button is clicked after this call has returned; the record pointer is not
    // kept.
    address_ = page.address;
    titleEdit->setText(page.title);
    addressEdit->setText(page.address);
    updateAddressEdit->setText(page.updateAddress);
    const bool ownUpdatePage = page.updateAddress != page.address;
    // Hides the caption together with the field.
    fields_->setRowVisible(updateAddressEdit, ownUpdatePage);
    previousTimeEdit->setText(previousTimeOf(record));
    // The row's own time wins; the record's is used only when that is empty.
    currentTimeEdit->setText(!page.time.isEmpty() ? page.time : record.time);
    // setText leaves the cursor at the end, which would show only the tail of a long title or
    // address.
    for (QLineEdit* field : {titleEdit, addressEdit, updateAddressEdit})
        field->setCursorPosition(0);

    const QList<ChangedPiece> changes = WhatChanged(record.text, kMostChangesShown);
    // An empty reason is what selects the HTML branch below.
    const QString reason = NoChangesReason(record.text, record.how, changes);
    if (reason.isEmpty())
        changesText->setHtml(ChangesHtml(changes));
    else
        changesText->setPlainText(reason);
    changesText->moveCursor(QTextCursor::Start);

    show();
    // The window may already be open behind others, where show alone would not bring it forward.
    raise();
    activateWindow();
    changesText->setFocus(Qt::OtherFocusReason);
}

} // namespace koushin
