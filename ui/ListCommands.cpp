#include "ui/ListCommands.h"

#include "pages/PageTable.h"
#include "ui/PageDialog.h"
#include "ui/PageGrid.h"
#include "ui/RunCommand.h"
#include "ui/ShownPages.h"

#include "ui/DroppedPages.h"
#include "ui/ImportPreview.h"

#include <QClipboard>
#include <QGuiApplication>
#include <QLineEdit>
#include <QMimeData>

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

ListCommands::ListCommands(QWidget& window, Messages& messages, PageTable& table, PageGrid& grid, RowHiders hiders)
    : messages_(messages), table_(table), grid_(grid), hiders_(std::move(hiders)), dialog_(new PageDialog(&window)),
      edits_(table), preview_([this, &window](const QList<CandidatePage>& offered, const QString& source) {
          return PreviewPages(table_, offered, source, &window);
      })
{
    dialog_->setObjectName(QStringLiteral("pageDialog"));
    dialog_->setAcceptCheck([this] { return refusedField(); });
    connect(&edits_, &ListEdits::stepped, this, &ListCommands::stepped);
}

QLineEdit* ListCommands::refusedField()
{
    // An OK that would change nothing must not close the dialog on what was typed without a word.
    if (dialog_->titleEdit->text().isEmpty()) {
        messages_.error(QStringLiteral("ﾎｰﾑﾍﾟｰｼﾞﾀｲﾄﾙを入力してください"));
        return dialog_->titleEdit;
    }
    if (dialog_->urlEdit->text().isEmpty()) {
        messages_.error(QStringLiteral("URLを入力してください"));
        return dialog_->urlEdit;
    }
    const auto refusal = table_.refusalOf(dialog_->titleEdit->text(), dialog_->urlEdit->text(), updateUrlOf(*dialog_));
    if (!refusal)
        return nullptr;
    messages_.error(QString::fromStdString(refusal->message));
    switch (refusal->field) {
    case PageTable::Title:
        return dialog_->titleEdit;
    case PageTable::Url:
        return dialog_->urlEdit;
    default:
        return dialog_->updateUrlEdit;
    }
}

void ListCommands::registerPage()
{
    // Said before anything is typed, not after.
    if (!RunCommand(messages_, [this] { table_.CheckRoomForEntry(); }))
        return;
    dialog_->setWindowTitle(QStringLiteral("ﾎｰﾑﾍﾟｰｼﾞ登録画面"));
    dialog_->titleEdit->clear();
    dialog_->urlEdit->clear();
    dialog_->updateUrlEdit->clear();
    if (dialog_->exec() != QDialog::Accepted || !filledIn(*dialog_))
        return;
    QList<int> rows;
    if (RunCommand(messages_, [&] {
            rows = edits_.addPages({{dialog_->titleEdit->text(), dialog_->urlEdit->text(), updateUrlOf(*dialog_)}},
                                   QStringLiteral("登録"));
        }))
        showRow(rows.first());
}

void ListCommands::changePage()
{
    const int r = grid_.selectedRow();
    if (table_.Cell(PageTable::Title, r).isEmpty())
        return;
    dialog_->setWindowTitle(QStringLiteral("ﾎｰﾑﾍﾟｰｼﾞ登録変更画面"));
    dialog_->titleEdit->setText(table_.Cell(PageTable::Title, r));
    dialog_->urlEdit->setText(table_.Cell(PageTable::Url, r));
    dialog_->updateUrlEdit->setText(table_.Cell(PageTable::UpdateUrl, r));
    if (dialog_->exec() != QDialog::Accepted || !filledIn(*dialog_))
        return;
    if (RunCommand(messages_, [&] {
            edits_.changePage(r, {dialog_->titleEdit->text(), dialog_->urlEdit->text(), updateUrlOf(*dialog_)});
        }))
        showChangedRow(r);
}

void ListCommands::showChangedRow(int row)
{
    // Its mark stays, so the filter shows it as before; only the find may hide it now.
    if (!grid_.indexOf(row, PageTable::Title).isValid())
        hiders_.closeFind();
    showRow(row);
}

void ListCommands::showRow(int row)
{
    // A new page has no mark: the filter would hide it; nor need it match the find, which is closed
    // only if the row is still hidden once the filter is off.
    if (!grid_.indexOf(row, PageTable::Title).isValid())
        hiders_.showEveryPage();
    if (!grid_.indexOf(row, PageTable::Title).isValid())
        hiders_.closeFind();
    grid_.selectOnly(row);
    grid_.scrollToRow(row);
}

QList<int> ListCommands::pagesToDelete() const
{
    QList<int> rows;
    for (const int r : grid_.highlightedRows()) {
        if (!table_.Cell(PageTable::Title, r).isEmpty())
            rows << r;
    }
    if (rows.isEmpty() && !table_.Cell(PageTable::Title, grid_.selectedRow()).isEmpty())
        rows << grid_.selectedRow();
    return rows;
}

void ListCommands::deletePage()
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
    const ShownPages& shown = grid_.shownPages();
    const int firstShown = shown.shownRowOf(rows.first());
    edits_.deletePages(rows);
    // The page that followed the deleted ones now stands where the first of them stood; after the
    // last page, the one before them.
    auto pageAt = [&](int shownRow) {
        const int row = shownRow >= 0 ? shown.tableRowAt(shownRow) : 0;
        return row > 0 && !table_.Cell(PageTable::Title, row).isEmpty() ? row : 0;
    };
    if (const int next = pageAt(firstShown) ? pageAt(firstShown) : pageAt(firstShown - 1)) {
        grid_.selectOnly(next);
        grid_.scrollToRow(next);
    } else {
        grid_.selectNothing(std::max(shown.tableRowAt(std::max(firstShown, 0)), 1));
    }
}

void ListCommands::offerPages(const QList<CandidatePage>& pages, const QString& source)
{
    const std::optional<QList<CandidatePage>> picked = preview_(pages, source);
    if (!picked || picked->isEmpty())
        return;
    int first = 0;
    if (RunCommand(messages_, [&] { first = addPages(*picked); }))
        showRow(first);
}

int ListCommands::addPages(const QList<CandidatePage>& pages)
{
    QList<PageTexts> texts;
    for (const CandidatePage& page : pages)
        texts << PageTexts{page.title, page.address, page.updateAddress.isEmpty() ? page.address : page.updateAddress};
    const QList<int> rows = edits_.addPages(texts, QStringLiteral("取り込み"));
    return rows.isEmpty() ? 0 : rows.first();
}

void ListCommands::pasteAddresses()
{
    const QMimeData* data = QGuiApplication::clipboard()->mimeData();
    const QList<CandidatePage> pages = data != nullptr ? PagesOfMime(*data) : QList<CandidatePage>{};
    if (pages.isEmpty()) {
        messages_.information(QStringLiteral("ｸﾘｯﾌﾟﾎﾞｰﾄﾞにﾍﾟｰｼﾞのｱﾄﾞﾚｽがありません"));
        return;
    }
    offerPages(pages, QStringLiteral("貼り付けたｱﾄﾞﾚｽ"));
}

void ListCommands::undo()
{
    RunCommand(messages_, [this] { edits_.undo(); });
}

void ListCommands::redo()
{
    RunCommand(messages_, [this] { edits_.redo(); });
}

void ListCommands::stepped(const QList<int>& rows, const QString& text, bool undone)
{
    // The first page the step left where it acted, else the list's last page: what the user looks
    // at next.
    int row = 0;
    for (const int r : rows) {
        if (!table_.Cell(PageTable::Title, r).isEmpty()) {
            row = r;
            break;
        }
    }
    if (row == 0)
        row = table_.entryCount();
    if (row > 0)
        showRow(row);
    else
        grid_.selectNothing();
    Q_EMIT told(undone ? QStringLiteral("元に戻しました: %1").arg(text)
                       : QStringLiteral("やり直しました: %1").arg(text));
}

} // namespace koushin
