// The list commands of the main window: register, modify and delete a page.
#include "ui/PageGrid.h"
#include "ui/MainWindow.h"
#include "ui/PageDialog.h"

#include <QLineEdit>

namespace koushin {

namespace {

// The update-page field may be left empty: the page itself is then watched.
QString updateUrlOf(const PageDialog& form)
{
    return form.edtNew->text().isEmpty() ? form.edtURL->text() : form.edtNew->text();
}

bool filledIn(const PageDialog& form)
{
    return !form.edtTitle->text().isEmpty() && !form.edtURL->text().isEmpty();
}

} // namespace

QLineEdit* MainWindow::refusedField()
{
    // An empty title or address closes the dialog and changes nothing, as it always has.
    if (!filledIn(*Form2))
        return nullptr;
    const auto refusal = table_.refusalOf(Form2->edtTitle->text(), Form2->edtURL->text(), updateUrlOf(*Form2));
    if (!refusal)
        return nullptr;
    messages_.error(QString::fromStdString(refusal->message));
    switch (refusal->field) {
    case PageTable::Title:
        return Form2->edtTitle;
    case PageTable::Url:
        return Form2->edtURL;
    default:
        return Form2->edtNew;
    }
}

void MainWindow::registerPage()
{
    // Said before anything is typed, not after.
    if (!runCommand([this] { table_.CheckRoomForEntry(); }))
        return;
    Form2->setWindowTitle(QStringLiteral("ﾎｰﾑﾍﾟｰｼﾞ登録画面"));
    Form2->edtTitle->clear();
    Form2->edtURL->clear();
    Form2->edtNew->clear();
    if (Form2->exec() != QDialog::Accepted || !filledIn(*Form2))
        return;
    runCommand([this] { table_.AddEntry(Form2->edtTitle->text(), Form2->edtURL->text(), updateUrlOf(*Form2)); });
}

void MainWindow::changePage()
{
    const int r = StringGrid->selectedRow();
    if (table_.Cell(PageTable::Title, r).isEmpty())
        return;
    Form2->setWindowTitle(QStringLiteral("ﾎｰﾑﾍﾟｰｼﾞ登録変更画面"));
    Form2->edtTitle->setText(table_.Cell(PageTable::Title, r));
    Form2->edtURL->setText(table_.Cell(PageTable::Url, r));
    Form2->edtNew->setText(table_.Cell(PageTable::UpdateUrl, r));
    if (Form2->exec() != QDialog::Accepted || !filledIn(*Form2))
        return;
    runCommand([&] { table_.ReplaceEntry(r, Form2->edtTitle->text(), Form2->edtURL->text(), updateUrlOf(*Form2)); });
}

void MainWindow::deletePage()
{
    const int r = StringGrid->selectedRow();
    const QString title = table_.Cell(PageTable::Title, r);
    if (title.isEmpty())
        return;
    if (messages_.question(QStringLiteral("「%1」を削除しますか？").arg(title), QStringLiteral("確認"), true))
        table_.RemoveEntry(r);
}

} // namespace koushin
