// The list commands of the main window: register, modify and delete a page.
#include "ui/MainWindow.h"
#include "ui/PageDialog.h"
#include "ui/PageGrid.h"

#include <QItemSelectionModel>
#include <QLineEdit>

namespace koushin {

namespace {

// The update-page field may be left empty: the page itself is then watched.
QString updateUrlOf(const PageDialog& form)
{
    return form.updateUrlEdit->text().isEmpty() ? form.urlEdit->text() : form.updateUrlEdit->text();
}

bool filledIn(const PageDialog& form)
{
    return !form.titleEdit->text().isEmpty() && !form.urlEdit->text().isEmpty();
}

} // namespace

QLineEdit* MainWindow::refusedField()
{
    // An OK that would change nothing must not close the dialog on what was typed without a word.
    if (pageDialog->titleEdit->text().isEmpty()) {
        messages_.error(QStringLiteral("ﾎｰﾑﾍﾟｰｼﾞﾀｲﾄﾙを入力してください"));
        return pageDialog->titleEdit;
    }
    if (pageDialog->urlEdit->text().isEmpty()) {
        messages_.error(QStringLiteral("URLを入力してください"));
        return pageDialog->urlEdit;
    }
    const auto refusal =
        table_.refusalOf(pageDialog->titleEdit->text(), pageDialog->urlEdit->text(), updateUrlOf(*pageDialog));
    if (!refusal)
        return nullptr;
    messages_.error(QString::fromStdString(refusal->message));
    switch (refusal->field) {
    case PageTable::Title:
        return pageDialog->titleEdit;
    case PageTable::Url:
        return pageDialog->urlEdit;
    default:
        return pageDialog->updateUrlEdit;
    }
}

void MainWindow::registerPage()
{
    // Said before anything is typed, not after.
    if (!runCommand([this] { table_.CheckRoomForEntry(); }))
        return;
    pageDialog->setWindowTitle(QStringLiteral("ﾎｰﾑﾍﾟｰｼﾞ登録画面"));
    pageDialog->titleEdit->clear();
    pageDialog->urlEdit->clear();
    pageDialog->updateUrlEdit->clear();
    if (pageDialog->exec() != QDialog::Accepted || !filledIn(*pageDialog))
        return;
    const bool added = runCommand([this] {
        table_.AddEntry(pageDialog->titleEdit->text(), pageDialog->urlEdit->text(), updateUrlOf(*pageDialog));
    });
    // The first entry of an empty list is where the commands now act: show it so.
    if (added && pageGrid->selectionModel()->selectedRows().isEmpty() &&
        !table_.Cell(PageTable::Title, pageGrid->selectedRow()).isEmpty())
        pageGrid->selectOnly(pageGrid->selectedRow());
}

void MainWindow::changePage()
{
    const int r = pageGrid->selectedRow();
    if (table_.Cell(PageTable::Title, r).isEmpty())
        return;
    pageDialog->setWindowTitle(QStringLiteral("ﾎｰﾑﾍﾟｰｼﾞ登録変更画面"));
    pageDialog->titleEdit->setText(table_.Cell(PageTable::Title, r));
    pageDialog->urlEdit->setText(table_.Cell(PageTable::Url, r));
    pageDialog->updateUrlEdit->setText(table_.Cell(PageTable::UpdateUrl, r));
    if (pageDialog->exec() != QDialog::Accepted || !filledIn(*pageDialog))
        return;
    runCommand([&] {
        table_.ReplaceEntry(r, pageDialog->titleEdit->text(), pageDialog->urlEdit->text(), updateUrlOf(*pageDialog));
    });
}

void MainWindow::deletePage()
{
    const int r = pageGrid->selectedRow();
    const QString title = table_.Cell(PageTable::Title, r);
    if (title.isEmpty())
        return;
    if (messages_.question(QStringLiteral("「%1」を削除しますか？").arg(title), QStringLiteral("確認"), true))
        table_.RemoveEntry(r);
}

} // namespace koushin
