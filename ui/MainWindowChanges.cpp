// The main window's view of what changed in an updated page, and the first changed words in the tip
// of its mark.

#include "ui/MainWindow.h"

#include "check/TextChanges.h"
#include "ui/ChangesText.h"
#include "ui/ChangesView.h"
#include "ui/PageGrid.h"

namespace koushin {

bool MainWindow::hasChanges(int row) const
{
    return row > 0 && !table_.Cell(PageTable::Title, row).isEmpty() && table_.Cell(PageTable::Mark, row) == kUpdateMark;
}

void MainWindow::showChanges(int row)
{
    if (!hasChanges(row))
        return;
    if (!changesView) {
        changesView = new ChangesView(this);
        changesView->setOpener([this](const QString& address) { openAddress(address); });
    }
    const QString updateAddress = table_.Cell(PageTable::UpdateUrl, row);
    changesView->showPage({table_.Cell(PageTable::Title, row), table_.Cell(PageTable::Url, row), updateAddress,
                           table_.Cell(PageTable::Updated, row), pages_.find(updateAddress)});
}

void MainWindow::markDoubleClicked(int row)
{
    if (hasChanges(row))
        showChanges(row);
    else
        openSelectedPage();
}

QString MainWindow::changesTipOf(const QString& address, const PageRecord& record) const
{
    const KeptText& text = record.text;
    if (const auto cached = changesTips_.constFind(address); cached != changesTips_.cend())
        return *cached;
    const QList<ChangedPiece> changes = WhatChanged(text, kChangesInTip);
    QString tip = FirstChangedWords(changes);
    if (tip.isEmpty()) {
        // Why there is nothing to show, in its first sentence.
        tip = NoChangesReason(text, record.how, changes);
        if (const qsizetype end = tip.indexOf(u'。'); end >= 0)
            tip.truncate(end);
    }
    tip += QStringLiteral("\nﾀﾞﾌﾞﾙｸﾘｯｸか Ctrl+D で変更点を表示");
    changesTips_.insert(address, tip);
    return tip;
}

} // namespace koushin
