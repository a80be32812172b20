// The main window's 表示 menu and the grid's panel: finding the updated pages, or any page, in a long
// list.

#include "ui/MainWindow.h"

#include "ui/PageGrid.h"
#include "ui/ShownPages.h"

#include <QAction>
#include <QApplication>
#include <QFrame>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QMenuBar>
#include <QStyle>
#include <QToolButton>

#include <algorithm>
#include <functional>
#include <utility>

namespace koushin {

namespace {

// More pages than this open only after the user says yes: each may start a browser window.
constexpr int kPagesOpenedWithoutAsking = 5;

// The find's field. Escape here closes the find rather than stopping a check, and Enter or Down goes
// on to the rows found.
class FindField : public QLineEdit {
public:
    FindField(QWidget* parent, std::function<void()> closed, std::function<void()> done)
        : QLineEdit(parent), closed_(std::move(closed)), done_(std::move(done))
    {
    }

protected:
    bool event(QEvent* event) override
    {
        // Taken before the window's Escape shortcut can see it.
        if (event->type() == QEvent::ShortcutOverride && isEscape(*static_cast<QKeyEvent*>(event))) {
            event->accept();
            return true;
        }
        return QLineEdit::event(event);
    }
    void keyPressEvent(QKeyEvent* event) override
    {
        if (isEscape(*event)) {
            closed_();
            return;
        }
        const int key = event->key();
        // The keypad's Enter arrives with KeypadModifier set, so that bit is masked out first.
        // With Shift, Ctrl or Alt held, the key stays with the line edit.
        if ((event->modifiers() & ~Qt::KeypadModifier) == Qt::NoModifier &&
            (key == Qt::Key_Return || key == Qt::Key_Enter || key == Qt::Key_Down)) {
            done_();
            return;
        }
        QLineEdit::keyPressEvent(event);
    }

private:
    static bool isEscape(const QKeyEvent& event)
    {
        return event.key() == Qt::Key_Escape && event.modifiers() == Qt::NoModifier;
    }

    std::function<void()> closed_;
    std::function<void()> done_;
};

// The bands around the grid in its panel: the first layout's, and a short window's.
constexpr int kGridTop = 48;
constexpr int kBandBelowGrid = 32;
constexpr int kNarrowBand = 8;

} // namespace

// Needs to run before createFindBar, which appends its own command to viewMenu. With no helpMenu
// yet, the null action makes insertMenu put the menu at the end of the bar.
void MainWindow::createViewMenu()
{
    // After ファイル, before ヘルプ.
    viewMenu = new QMenu(QStringLiteral("表示(&V)"), this);
    menuBar()->insertMenu(helpMenu != nullptr ? helpMenu->menuAction() : nullptr, viewMenu);
    updatedOnlyAction = viewMenu->addAction(QStringLiteral("更新されたﾍﾟｰｼﾞだけを表示"));
    updatedOnlyAction->setCheckable(true);
    // toggled fires for setChecked as well as for a click, and setUpdatedOnly relies on that.
    connect(updatedOnlyAction, &QAction::toggled, this, &MainWindow::setUpdatedOnly);
    openUpdatedAction =
        viewMenu->addAction(QStringLiteral("更新されたﾍﾟｰｼﾞをすべて開く"), this, &MainWindow::openUpdatedPages);
    // The selected row is read when the command runs, not here; showChanges ignores a row that has
    // no changes to show.
    changesAction =
        viewMenu->addAction(QStringLiteral("変更点を表示"), this, [this] { showChanges(pageGrid->selectedRow()); });
    changesAction->setShortcut(QKeySequence(Qt::CTRL | Qt::Key_D));
}

// Needs gridPanel, pageGrid and viewMenu to exist already. Typing drives the grid's filter through
// textChanged, and the count is refreshed from the filter's own signal, so it is read after the
// rows have been filtered.
void MainWindow::createFindBar()
{
    findBar = new QWidget(gridPanel);
    // Hidden explicitly, because a child that was never hidden would appear together with its
    // panel.
    findBar->hide();
    auto* row = new QHBoxLayout(findBar);
    row->setContentsMargins(0, 0, 0, 0);
    auto* label = new QLabel(QStringLiteral("検索："), findBar);
    findEdit = new FindField(
        findBar, [this] { closeFind(); }, [this] { pageGrid->setFocus(Qt::OtherFocusReason); });
    findEdit->setPlaceholderText(QStringLiteral("ﾀｲﾄﾙかｱﾄﾞﾚｽで検索"));
    findEdit->setAccessibleName(QStringLiteral("ﾍﾟｰｼﾞを検索"));
    findEdit->setClearButtonEnabled(true);
    // Qt's clear button has no name for assistive tools of its own.
    for (QToolButton* clear : findEdit->findChildren<QToolButton*>()) {
        clear->setAccessibleName(QStringLiteral("検索文字を消す"));
        clear->setToolTip(clear->accessibleName());
    }
    label->setBuddy(findEdit);
    findCountLabel = new QLabel(findBar);
    findCloseButton = new QToolButton(findBar);
    findCloseButton->setIcon(style()->standardIcon(QStyle::SP_TitleBarCloseButton));
    findCloseButton->setAutoRaise(true);
    findCloseButton->setToolTip(QStringLiteral("検索を閉じる (Esc)"));
    findCloseButton->setAccessibleName(QStringLiteral("検索を閉じる"));
    // A click on the button leaves the focus in the field, so closeFind still sees it inside the
    // bar and hands it to the grid.
    findCloseButton->setFocusPolicy(Qt::NoFocus);
    row->addWidget(label);
    row->addWidget(findEdit, 1);
    row->addWidget(findCountLabel);
    row->addWidget(findCloseButton);
    connect(findCloseButton, &QToolButton::clicked, this, &MainWindow::closeFind);
    connect(findEdit, &QLineEdit::textChanged, pageGrid, &PageGrid::setFindText);
    connect(&pageGrid->shownPages(), &ShownPages::refiltered, this, &MainWindow::showFindCount);

    viewMenu->addSeparator();
    findAction = viewMenu->addAction(QStringLiteral("ﾍﾟｰｼﾞを検索"), this, &MainWindow::openFind);
    findAction->setShortcut(QKeySequence::Find);
}

void MainWindow::openFind()
{
    // The bar takes room from the grid, so the panel is laid out again only when the bar really
    // appears. With the find already open, the command just returns to the field and selects its
    // text for overtyping.
    if (findBar->isHidden()) {
        findBar->show();
        layOut();
    }
    findEdit->setFocus(Qt::ShortcutFocusReason);
    findEdit->selectAll();
}

void MainWindow::closeFind()
{
    // Asked before the bar is hidden, since hiding it moves the focus away. If the focus was
    // elsewhere, it is left there.
    const bool hadFocus = findBar->isAncestorOf(QApplication::focusWidget());
    // clear() emits textChanged, which is what empties the grid's filter; hiding the bar alone
    // would leave rows filtered out.
    findEdit->clear(); // every row back
    findBar->hide();
    layOut();
    if (hadFocus)
        pageGrid->setFocus(Qt::OtherFocusReason);
}

void MainWindow::showFindCount()
{
    // Text of spaces only counts as no search, so no number is shown for it.
    if (findEdit->text().trimmed().isEmpty())
        findCountLabel->clear();
    else
        findCountLabel->setText(QStringLiteral("%1 件").arg(pageGrid->shownPages().entriesShown()));
}

// Called from layOut after the panels have their geometry, because the grid's height comes from
// gridPanel's. A client area lower than the first size moves the heading into the toolbar, which
// leaves the grid the 48 pixels above it and most of the band below.
void MainWindow::layOutGridPanel(int width)
{
    const bool low = centralWidget()->height() < firstClientSize_.height();
    QWidget* headingPanel = low ? toolBarPanel : gridPanel;
    // setParent hides the widget, hence the show(). It is done only when the panel changes, as
    // this runs at every resize.
    if (headingLabel->parentWidget() != headingPanel) {
        headingLabel->setParent(headingPanel);
        headingLabel->show();
    }
    int top = kGridTop;
    int band = kBandBelowGrid;
    if (low) {
        // Centred in the toolbar right of its buttons.
        const int left = checkButton->geometry().right() + 1 + kNarrowBand;
        const int room = width - kNarrowBand - left;
        headingLabel->move(left + std::max((room - headingLabel->width()) / 2, 0),
                           (toolBarPanel->height() - headingLabel->height()) / 2);
        top = kNarrowBand;
        band = kNarrowBand;
    } else {
        // Half of any extra width goes to the left of the heading: 100 pixels wider than the first
        // size puts it at 170 instead of 120.
        headingLabel->move(120 + (width - firstClientSize_.width()) / 2, 16);
    }
    const int findHeight = findBar->sizeHint().height();
    // An open find bar needs 4 pixels above and below it. A bar 30 high widens the band from 32,
    // or from 8 in a low window, to 38, and the grid gives up the difference.
    if (!findBar->isHidden())
        band = std::max(band, findHeight + 2 * 4);
    const int gridWidth = std::max(width - 28, 40);
    const int gridHeight = std::max(gridPanel->height() - top - band, 40);
    pageGrid->setGeometry(16, top, gridWidth, gridHeight);
    findBar->setGeometry(16, top + gridHeight + (band - findHeight) / 2, gridWidth, findHeight);
}

// Keeps the menu's check mark and the grid in step, whether the call comes from the menu or from
// restored settings. When they differ, setChecked emits toggled and the nested call, now finding
// them equal, reaches the grid.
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
    // Goes through the table rather than the grid, so pages hidden by the find are opened too.
    // Rows without an address are left out, which keeps the number in the question equal to the
    // pages to open.
    for (int r = 1; r <= PageTable::kEntryRows; ++r) {
        if (!table_.Cell(PageTable::Title, r).isEmpty() && table_.Cell(PageTable::Mark, r) == kUpdateMark &&
            !table_.Cell(PageTable::Url, r).isEmpty())
            addresses << table_.Cell(PageTable::Url, r);
    }
    if (addresses.isEmpty()) {
        messages_.information(QStringLiteral("更新されたﾍﾟｰｼﾞはありません"));
        return;
    }
    // Five pages open at once without a question; six ask first.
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
