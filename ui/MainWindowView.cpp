// The main window's 表示 menu: finding the updated pages in a long list.

#include "ui/MainWindow.h"

#include "ui/PageGrid.h"
#include "ui/ShownPages.h"

#include <QAction>
#include <QMenu>
#include <QMenuBar>

namespace koushin {

namespace {
// More pages than this open only after the user says yes: each may start a browser window.
constexpr int kPagesOpenedWithoutAsking = 5;
} // namespace

void MainWindow::createViewMenu()
{
    // After ファイル, before ヘルプ.
    viewMenu = new QMenu(QStringLiteral("表示(&V)"), this);
    menuBar()->insertMenu(helpMenu != nullptr ? helpMenu->menuAction() : nullptr, viewMenu);
    updatedOnlyAction = viewMenu->addAction(QStringLiteral("更新されたﾍﾟｰｼﾞだけを表示"));
    updatedOnlyAction->setCheckable(true);
    connect(updatedOnlyAction, &QAction::toggled, this, &MainWindow::setUpdatedOnly);
    openUpdatedAction =
        viewMenu->addAction(QStringLiteral("更新されたﾍﾟｰｼﾞをすべて開く"), this, &MainWindow::openUpdatedPages);
}

void MainWindow::setUpdatedOnly(bool on)
{
    if (updatedOnlyAction->isChecked() != on)
        updatedOnlyAction->setChecked(on); // comes back here through toggled
    else
        pageGrid->setUpdatedOnly(on);
}

void MainWindow::openUpdatedPages()
{
    QStringList addresses;
    for (int r = 1; r <= PageTable::kEntryRows; ++r) {
        if (!table_.Cell(PageTable::Title, r).isEmpty() && table_.Cell(PageTable::Mark, r) == kUpdateMark &&
            !table_.Cell(PageTable::Url, r).isEmpty())
            addresses << table_.Cell(PageTable::Url, r);
    }
    if (addresses.isEmpty()) {
        messages_.information(QStringLiteral("更新されたﾍﾟｰｼﾞはありません"));
        return;
    }
    if (addresses.size() > kPagesOpenedWithoutAsking &&
        !messages_.question(QStringLiteral("更新されたﾍﾟｰｼﾞ %1 件をすべてﾌﾞﾗｳｻﾞで開きますか？").arg(addresses.size()),
                            QStringLiteral("確認"), true))
        return;
    for (const QString& address : addresses) {
        if (!openAddress(address))
            return; // told once: the desktop would fail the same way for the rest
    }
}

} // namespace koushin
