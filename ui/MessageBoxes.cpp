#include "ui/MessageBoxes.h"

#include <QApplication>
#include <QMessageBox>

namespace koushin {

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
    box.exec();
}

void MessageBoxes::error(const QString& text)
{
    QMessageBox box(QMessageBox::Critical, kApplicationTitle, ErrorBoxText(text), QMessageBox::Ok, owner());
    box.exec();
}

bool MessageBoxes::question(const QString& text, const QString& caption, bool defaultYes)
{
    QMessageBox box(QMessageBox::Question, caption, text, QMessageBox::Yes | QMessageBox::No, owner());
    box.setDefaultButton(defaultYes ? QMessageBox::Yes : QMessageBox::No);
    return box.exec() == QMessageBox::Yes;
}

} // namespace koushin
