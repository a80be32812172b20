#include "ui/MessageBoxes.h"

#include <QMessageBox>

namespace koushin {

namespace {

bool ask(QWidget* parent, const QString& text, const QString& caption, QMessageBox::StandardButton preferred)
{
    QMessageBox box(QMessageBox::Question, caption, text, QMessageBox::Yes | QMessageBox::No, parent);
    box.setDefaultButton(preferred);
    return box.exec() == QMessageBox::Yes;
}

} // namespace

void MessageBoxes::information(const QString& text)
{
    QMessageBox box(QMessageBox::NoIcon, kApplicationTitle, text, QMessageBox::Ok, parent_);
    box.exec();
}

void MessageBoxes::error(const QString& text)
{
    QMessageBox box(QMessageBox::Critical, kApplicationTitle, ErrorBoxText(text), QMessageBox::Ok, parent_);
    box.exec();
}

bool MessageBoxes::question(const QString& text, const QString& caption)
{
    return ask(parent_, text, caption, QMessageBox::Yes);
}

bool MessageBoxes::questionDefaultNo(const QString& text, const QString& caption)
{
    return ask(parent_, text, caption, QMessageBox::No);
}

} // namespace koushin
