// The list commands of the main window: register, modify and delete a page.
#include "ui/MainWindow.h"
#include "ui/PageDialog.h"
#include "ui/PageGrid.h"
#include "ui/ShownPages.h"

#include <QItemSelectionModel>
#include <QLineEdit>

#include <algorithm>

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
    if (!runCommand([this] {
            table_.AddEntry(pageDialog->titleEdit->text(), pageDialog->urlEdit->text(), updateUrlOf(*pageDialog));
        }))
        return;
    int added = 1;
    while (added < PageTable::kEntryRows && !table_.Cell(PageTable::Title, added + 1).isEmpty())
        ++added;
    showRow(added);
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
    if (runCommand([&] {
            table_.ReplaceEntry(r, pageDialog->titleEdit->text(), pageDialog->urlEdit->text(),
                                updateUrlOf(*pageDialog));
        }))
        showRow(r);
}

void MainWindow::showRow(int row)
{
    // A new page has no mark: the filter would hide it; nor need it match the find, which is closed
    // only if the row is still hidden once the filter is off.
    if (!pageGrid->indexOf(row, PageTable::Title).isValid())
        setUpdatedOnly(false);
    if (!pageGrid->indexOf(row, PageTable::Title).isValid())
        closeFind();
    pageGrid->selectOnly(row);
    pageGrid->scrollToRow(row);
}

QList<int> MainWindow::pagesToDelete() const
{
    QList<int> rows;
    for (const int r : pageGrid->highlightedRows()) {
        if (!table_.Cell(PageTable::Title, r).isEmpty())
            rows << r;
    }
    if (rows.isEmpty() && !table_.Cell(PageTable::Title, pageGrid->selectedRow()).isEmpty())
        rows << pageGrid->selectedRow();
    return rows;
}

void MainWindow::deletePage()
{
    const QList<int> rows = pagesToDelete();
    if (rows.isEmpty())
        return;
    // One page by its title; several by their number, No being the default, as a slip costs more.
    const QString question =
        rows.size() == 1 ? QStringLiteral("「%1」を削除しますか？").arg(table_.Cell(PageTable::Title, rows.first()))
                         : QStringLiteral("%1 件のﾍﾟｰｼﾞを削除しますか？").arg(rows.size());
    if (!messages_.question(question, QStringLiteral("確認"), rows.size() == 1))
        return;
    const ShownPages& shown = pageGrid->shownPages();
    const int firstShown = shown.shownRowOf(rows.first());
    if (checkStatus_) {
        // The row where the last check stopped moves up with the pages above it; once its own page is
        // gone, the page that moves into its place is none the check stopped at.
        if (checkStatus_->stoppedAtRow && rows.contains(checkStatus_->stopRow))
            checkStatus_->stopRowDeleted = true;
        checkStatus_->stopRow -=
            static_cast<int>(std::count_if(rows.begin(), rows.end(), [&](int r) { return r < checkStatus_->stopRow; }));
    }
    // From the bottom up, so that the rows still to go keep their numbers.
    std::for_each(rows.rbegin(), rows.rend(), [this](int row) { table_.RemoveEntry(row); });
    // The page that followed the deleted ones now stands where the first of them stood; after the
    // last page, the one before them.
    auto pageAt = [&](int shownRow) {
        const int row = shownRow >= 0 ? shown.tableRowAt(shownRow) : 0;
        return row > 0 && !table_.Cell(PageTable::Title, row).isEmpty() ? row : 0;
    };
    if (const int next = pageAt(firstShown) ? pageAt(firstShown) : pageAt(firstShown - 1)) {
        pageGrid->selectOnly(next);
        pageGrid->scrollToRow(next);
    } else {
        pageGrid->selectNothing(std::max(shown.tableRowAt(std::max(firstShown, 0)), 1));
    }
}

} // namespace koushin
