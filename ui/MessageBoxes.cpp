#include "ui/MessageBoxes.h"

#include "ui/UiFont.h"

#include <QApplication>
#include <QFontMetrics>
#include <QGridLayout>
#include <QMessageBox>
#include <QSpacerItem>

namespace koushin {

namespace {

// Room beside a caption in a desktop's title bar: the icon and the minimise, maximise and close boxes.
constexpr int kTitleBarButtons = 160;

// A box as the window shows its texts: in its font, and as typed, whatever a title or an address holds
// (Qt would read "<b>" as markup and drop it). Wide enough for its caption: Qt leaves room only for
// the caption itself, and the desktop's title bar cuts it.
void prepare(QMessageBox& box)
{
    box.setFont(JapaneseUiFont(12));
    box.setTextFormat(Qt::PlainText);
    // What a box says can be copied: a failure's words, to search for or to send on.
    box.setTextInteractionFlags(Qt::TextSelectableByMouse | Qt::TextSelectableByKeyboard);
    QFont titleFont = QApplication::font();
    titleFont.setBold(true);
    const int captionWidth = QFontMetrics(titleFont).horizontalAdvance(box.windowTitle()) * 5 / 4 + kTitleBarButtons;
    if (auto* grid = qobject_cast<QGridLayout*>(box.layout()))
        grid->addItem(new QSpacerItem(captionWidth, 0, QSizePolicy::Fixed, QSizePolicy::Minimum), grid->rowCount(), 0,
                      1, grid->columnCount());
}

} // namespace

QWidget* MessageBoxes::owner() const
{
    // Over the dialog that is open, if any (the entry dialog refusing its text), else over the window.
    if (QWidget* modal = QApplication::activeModalWidget())
        return modal;
    return parent_;
}

void MessageBoxes::information(const QString& text)
{
    QMessageBox box(QMessageBox::NoIcon, kApplicationTitle, text, QMessageBox::Ok, owner());
    prepare(box);
    box.exec();
}

void MessageBoxes::error(const QString& text)
{
    QMessageBox box(QMessageBox::Critical, kApplicationTitle, ErrorBoxText(text), QMessageBox::Ok, owner());
    prepare(box);
    box.exec();
}

bool MessageBoxes::question(const QString& text, const QString& caption, bool defaultYes)
{
    QMessageBox box(QMessageBox::Question, caption, text, QMessageBox::Yes | QMessageBox::No, owner());
    prepare(box);
    box.setDefaultButton(defaultYes ? QMessageBox::Yes : QMessageBox::No);
    return box.exec() == QMessageBox::Yes;
}

} // namespace koushin
