#include "ui/Unit2.h"

#include "ui/UiFont.h"

#include <QCloseEvent>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QScreen>
#include <QShowEvent>
#include <QStyle>

namespace koushin {

namespace {

constexpr int kClientWidth = 427;
constexpr int kClientHeight = 141;

QLabel* caption(QWidget* parent, const QString& text, int y, int width)
{
    auto* label = new QLabel(text, parent);
    label->setGeometry(8, y, width, 16);
    QFont font = JapaneseUiFont(16);
    font.setBold(true);
    label->setFont(font);
    return label;
}

QLineEdit* field(QWidget* parent, int y)
{
    auto* edit = new QLineEdit(parent);
    edit->setGeometry(136, y, 281, 20);
    return edit;
}

QPushButton* bitButton(QWidget* parent, const QString& text, QStyle::StandardPixmap picture, int x)
{
    auto* button = new QPushButton(parent->style()->standardIcon(picture), text, parent);
    button->setGeometry(x, 96, 89, 25);
    return button;
}

} // namespace

TForm2::TForm2(QWidget* parent) : QDialog(parent)
{
    // A title bar without a close box: the buttons are the only way out.
    setWindowFlags(Qt::Dialog | Qt::CustomizeWindowHint | Qt::WindowTitleHint);
    setFont(JapaneseUiFont(12));
    setFixedSize(kClientWidth, kClientHeight);
    setSizeGripEnabled(false);

    // Created in tab order, so the focus chain is right without further help.
    Label1 = caption(this, QStringLiteral("ﾎｰﾑﾍﾟｰｼﾞﾀｲﾄﾙ："), 8, 125);
    Label2 = caption(this, QStringLiteral("URL："), 32, 41);
    Label3 = caption(this, QStringLiteral("更新ﾍﾟｰｼﾞURL："), 56, 117);
    edtTitle = field(this, 8);
    edtURL = field(this, 32);
    edtNew = field(this, 56);
    // The "apply" picture is the check mark; the "OK" one is a return arrow in Qt's own styles.
    BitBtn1 = bitButton(this, QStringLiteral("OK"), QStyle::SP_DialogApplyButton, 80);
    BitBtn2 = bitButton(this, QStringLiteral("ｷｬﾝｾﾙ"), QStyle::SP_DialogCancelButton, 256);
    BitBtn1->setDefault(true);
    setTabOrder(edtTitle, edtURL);
    setTabOrder(edtURL, edtNew);
    setTabOrder(edtNew, BitBtn1);
    setTabOrder(BitBtn1, BitBtn2);

    connect(BitBtn1, &QPushButton::clicked, this, &QDialog::accept);
    connect(BitBtn2, &QPushButton::clicked, this, &QDialog::reject);
}

void TForm2::done(int result)
{
    ending_ = true;
    QDialog::done(result);
    ending_ = false;
}

void TForm2::closeEvent(QCloseEvent* event)
{
    // The window manager's close (Alt+F4 and the like) must not end the dialog behind the caller's back.
    if (ending_)
        QDialog::closeEvent(event);
    else
        event->ignore();
}

void TForm2::keyPressEvent(QKeyEvent* event)
{
    // Escape goes through ｷｬﾝｾﾙ, so it does exactly what the button does.
    if (event->key() == Qt::Key_Escape && event->modifiers() == Qt::NoModifier) {
        BitBtn2->click();
        return;
    }
    QDialog::keyPressEvent(event);
}

void TForm2::showEvent(QShowEvent* event)
{
    if (!event->spontaneous()) {
        centreOnScreen();
        (lastFocus_ ? lastFocus_.data() : edtTitle)->setFocus();
    }
    QDialog::showEvent(event);
}

void TForm2::hideEvent(QHideEvent* event)
{
    // Minimising is spontaneous; only a real close decides where the focus comes back next time.
    if (!event->spontaneous()) {
        QWidget* focus = focusWidget();
        if (focus != nullptr && focus != this)
            lastFocus_ = focus;
    }
    QDialog::hideEvent(event);
}

void TForm2::centreOnScreen()
{
    QScreen* screen = parentWidget() != nullptr ? parentWidget()->screen() : this->screen();
    if (screen == nullptr)
        return;
    QRect frame = frameGeometry();
    frame.moveCenter(screen->availableGeometry().center());
    move(frame.topLeft());
}

} // namespace koushin
