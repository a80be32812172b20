#include "ui/PageDialog.h"

#include "check/TitleFetch.h"
#include "check/WebAddress.h"
#include "exchange/ImportPlan.h"
#include "ui/StyleFit.h"
#include "ui/UiFont.h"

#include <QCloseEvent>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QScreen>
#include <QShowEvent>
#include <QStyle>
#include <QUrl>

#include <limits>

namespace koushin {

namespace {

constexpr int kClientWidth = 427;
constexpr int kMargin = 8;
constexpr int kFieldLeft = 136;
constexpr int kFieldRight = 417;
constexpr int kFieldHeight = 20;
constexpr int kRowPitch = 24;
constexpr int kLabelHeight = 16;
constexpr int kButtonHeight = 25;
constexpr int kButtonWidth = 89;
constexpr int kButtonGap = 20; // above and below the buttons
constexpr int kLabelWidths[] = {125, 41, 117};

QLabel* caption(QWidget* parent, const QString& text)
{
    auto* label = new QLabel(text, parent);
    QFont font = JapaneseUiFont(16);
    font.setBold(true);
    label->setFont(font);
    return label;
}

QPushButton* bitButton(QWidget* parent, const QString& text, QStyle::StandardPixmap picture)
{
    return new QPushButton(parent->style()->standardIcon(picture), text, parent);
}

} // namespace

PageDialog::PageDialog(QWidget* parent) : QDialog(parent)
{
    // A title bar without a close box: the buttons are the only way out.
    setWindowFlags(Qt::Dialog | Qt::CustomizeWindowHint | Qt::WindowTitleHint);
    setFont(JapaneseUiFont(12));
    setSizeGripEnabled(false);

    // Created in tab order, so the focus chain is right without further help.
    titleLabel = caption(this, QStringLiteral("ﾎｰﾑﾍﾟｰｼﾞﾀｲﾄﾙ："));
    urlLabel = caption(this, QStringLiteral("URL："));
    updateUrlLabel = caption(this, QStringLiteral("更新ﾍﾟｰｼﾞURL："));
    titleEdit = new QLineEdit(this);
    urlEdit = new QLineEdit(this);
    updateUrlEdit = new QLineEdit(this);
    // The labels name the fields, to assistive tools too; the fields take any text the list can hold.
    titleLabel->setBuddy(titleEdit);
    urlLabel->setBuddy(urlEdit);
    updateUrlLabel->setBuddy(updateUrlEdit);
    for (QLineEdit* field : {titleEdit, urlEdit, updateUrlEdit})
        field->setMaxLength(std::numeric_limits<int>::max());
    // The "apply" picture is the check mark; the "OK" one is a return arrow in Qt's own styles.
    okButton = bitButton(this, QStringLiteral("OK"), QStyle::SP_DialogApplyButton);
    cancelButton = bitButton(this, QStringLiteral("ｷｬﾝｾﾙ"), QStyle::SP_DialogCancelButton);
    okButton->setDefault(true);
    fitLayout();
    setTabOrder(titleEdit, urlEdit);
    setTabOrder(urlEdit, updateUrlEdit);
    setTabOrder(updateUrlEdit, okButton);
    setTabOrder(okButton, cancelButton);

    connect(okButton, &QPushButton::clicked, this, &QDialog::accept);
    connect(cancelButton, &QPushButton::clicked, this, &QDialog::reject);

    // An address alone is enough: its page's title follows once the typing rests.
    addressPause_.setSingleShot(true);
    addressPause_.setInterval(kAddressPauseMs);
    connect(&addressPause_, &QTimer::timeout, this, &PageDialog::fetchTitle);
    connect(urlEdit, &QLineEdit::textEdited, this, [this] { addressPause_.start(); });
    // An empty update address is the address itself: the field shows which.
    connect(urlEdit, &QLineEdit::textChanged, updateUrlEdit, &QLineEdit::setPlaceholderText);
}

TitleFetch& PageDialog::titles()
{
    if (titles_ == nullptr) {
        titles_ = new TitleFetch(this);
        connect(titles_, &TitleFetch::titleFetched, this, &PageDialog::onTitleFetched);
    }
    return *titles_;
}

bool PageDialog::titleIsOurs() const
{
    return titleEdit->text().isEmpty() || (!fetchedTitle_.isEmpty() && titleEdit->text() == fetchedTitle_);
}

void PageDialog::fetchTitle()
{
    if (titleFetch_ != 0) {
        titles().cancel(titleFetch_);
        titleFetch_ = 0;
    }
    const QString address = urlEdit->text().trimmed();
    const QUrl url = QUrl::fromUserInput(address);
    // Half an address ("http://exa") is not asked for: a host with a dot, or one typed with its scheme.
    const bool complete = url.host().contains(u'.') || address.contains(QStringLiteral("://"));
    if (!titleIsOurs() || !IsWebAddress(address) || !complete || url.host().isEmpty())
        return;
    titleEdit->setPlaceholderText(QStringLiteral("ﾍﾟｰｼﾞのﾀｲﾄﾙを取得しています…"));
    titleFetch_ = titles().fetch(address);
}

void PageDialog::onTitleFetched(std::uint64_t id, const QString& title, const QString&)
{
    if (id != titleFetch_)
        return;
    titleFetch_ = 0;
    titleEdit->setPlaceholderText(title.isEmpty() ? QStringLiteral("ﾍﾟｰｼﾞのﾀｲﾄﾙを取得できませんでした") : QString());
    // A comma or a line break would only be refused at OK: the title comes as the list can hold it.
    const QString mended = MendTitle(title, FileEncoding::System);
    if (!mended.isEmpty() && titleIsOurs()) {
        titleEdit->setText(mended);
        titleEdit->setCursorPosition(0);
        fetchedTitle_ = mended;
    }
    Q_EMIT pageTitleFetched(mended);
}

void PageDialog::fitLayout()
{
    QLabel* const labels[] = {titleLabel, urlLabel, updateUrlLabel};
    QLineEdit* const fields[] = {titleEdit, urlEdit, updateUrlEdit};
    int labelWidth = 0;
    int labelHeight = kLabelHeight;
    int fieldHeight = 0;
    for (int i = 0; i < 3; ++i) {
        labelWidth = std::max(labelWidth, std::max(kLabelWidths[i], labels[i]->sizeHint().width()));
        labelHeight = std::max(labelHeight, LabelHeight(*labels[i], kLabelHeight));
        fieldHeight = std::max(fieldHeight, FieldHeight(*fields[i], kFieldHeight));
    }
    // The labels sit 2 pixels above the fields' centre line, as they always have.
    const int labelOffset = (fieldHeight - labelHeight) / 2 - 2;
    const int fieldLeft = std::max(kFieldLeft, kMargin + labelWidth + 3);
    const int pitch = std::max({kRowPitch, fieldHeight + 4, labelHeight});
    const int firstTop = std::max(kMargin, 2 - labelOffset);
    int bottom = 0;
    for (int i = 0; i < 3; ++i) {
        const int top = firstTop + i * pitch;
        fields[i]->setGeometry(fieldLeft, top, kFieldRight - fieldLeft, fieldHeight);
        labels[i]->setGeometry(kMargin, top + labelOffset, std::max(kLabelWidths[i], labels[i]->sizeHint().width()),
                               labelHeight);
        bottom = std::max(top + fieldHeight, top + labelOffset + labelHeight);
    }
    const int buttonHeight =
        std::max(ButtonHeight(*okButton, kButtonHeight), ButtonHeight(*cancelButton, kButtonHeight));
    const int buttonTop = bottom + kButtonGap;
    okButton->setGeometry(80, buttonTop, kButtonWidth, buttonHeight);
    cancelButton->setGeometry(256, buttonTop, kButtonWidth, buttonHeight);
    setFixedSize(kClientWidth, buttonTop + buttonHeight + kButtonGap);
}

void PageDialog::changeEvent(QEvent* event)
{
    QDialog::changeEvent(event);
    if ((event->type() == QEvent::FontChange || event->type() == QEvent::StyleChange) && cancelButton != nullptr)
        fitLayout();
}

void PageDialog::accept()
{
    if (acceptCheck_) {
        if (QLineEdit* refused = acceptCheck_()) {
            refused->setFocus(Qt::OtherFocusReason);
            return;
        }
    }
    QDialog::accept();
}

void PageDialog::done(int result)
{
    // The next opening starts afresh: no title comes late into it.
    addressPause_.stop();
    if (titleFetch_ != 0)
        titles().cancel(titleFetch_);
    titleFetch_ = 0;
    fetchedTitle_.clear();
    titleEdit->setPlaceholderText({});
    ending_ = true;
    QDialog::done(result);
    ending_ = false;
}

void PageDialog::closeEvent(QCloseEvent* event)
{
    // The window manager's close (Alt+F4 and the like) must not end the dialog behind the caller's back.
    if (ending_)
        QDialog::closeEvent(event);
    else
        event->ignore();
}

void PageDialog::keyPressEvent(QKeyEvent* event)
{
    // Escape goes through ｷｬﾝｾﾙ, so it does exactly what the button does.
    if (event->key() == Qt::Key_Escape && event->modifiers() == Qt::NoModifier) {
        cancelButton->click();
        return;
    }
    QDialog::keyPressEvent(event);
}

void PageDialog::showEvent(QShowEvent* event)
{
    // Always in the title: the user types at once, and no keystroke goes to a button.
    if (!event->spontaneous()) {
        centreOnScreen();
        titleEdit->setFocus();
    }
    QDialog::showEvent(event);
}

void PageDialog::centreOnScreen()
{
    QScreen* screen = parentWidget() != nullptr ? parentWidget()->screen() : this->screen();
    if (screen == nullptr)
        return;
    QRect frame = frameGeometry();
    frame.moveCenter(screen->availableGeometry().center());
    move(frame.topLeft());
}

} // namespace koushin
