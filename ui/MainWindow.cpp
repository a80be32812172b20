#include "ui/MainWindow.h"

#include "app/ProgramFiles.h"
#include "app/Settings.h"
#include "check/UpdateCheck.h"
#include "check/WebAddress.h"
#include "core/Error.h"
#include "core/FileText.h"
#include "ui/AboutBox.h"
#include "ui/ChangesView.h"
#include "ui/CheckController.h"
#include "ui/ColumnFit.h"
#include "ui/DroppedPages.h"
#include "ui/FindField.h"
#include "ui/ListCommands.h"
#include "ui/ListExchange.h"
#include "ui/PageDialog.h"
#include "ui/PageGrid.h"
#include "ui/RunCommand.h"
#include "ui/ShownPages.h"
#include "ui/StyleFit.h"
#include "ui/UiFont.h"
#include "ui/WindowPlacement.h"

#include <QAction>
#include <QApplication>
#include <QCheckBox>
#include <QClipboard>
#include <QCloseEvent>
#include <QDesktopServices>
#include <QDir>
#include <QDropEvent>
#include <QFileInfo>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QItemSelectionModel>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QMenuBar>
#include <QMimeData>
#include <QProgressBar>
#include <QPushButton>
#include <QScopeGuard>
#include <QScreen>
#include <QStatusBar>
#include <QStyle>
#include <QToolButton>
#include <QToolTip>
#include <QUrl>

#include <functional>
#include <limits>
#include <utility>

namespace koushin {

namespace {

constexpr int kRowHeight = 16;
// Soon enough that little is lost when the window goes away unclosed, late enough that a burst of
// changes (a check's answers) costs one save.
constexpr int kSaveDelayMs = 300;
const QList<int> kColumnWidths = {48, 331, 116, 207, 196};

QFrame* panel(QWidget* parent)
{
    auto* frame = new QFrame(parent);
    frame->setFrameStyle(QFrame::Panel | QFrame::Raised);
    return frame;
}

// A toolbar button for one of the menu's commands: the same action, so that it runs the same code
// and is enabled with it; only its caption, tip and picture are the toolbar's own.
QToolButton* toolBarButton(QWidget* parent, int x, QAction* action, const QString& caption, const QString& tip,
                           const char* icon)
{
    action->setIconText(caption);
    action->setToolTip(tip);
    action->setIcon(QIcon(QString::fromLatin1(icon)));
    action->setIconVisibleInMenu(false);
    auto* button = new QToolButton(parent);
    button->setDefaultAction(action);
    button->setGeometry(x, 4, 36, 40);
    button->setIconSize(QSize(20, 20));
    button->setToolButtonStyle(Qt::ToolButtonTextUnderIcon);
    button->setAutoRaise(false);
    button->setFocusPolicy(Qt::NoFocus); // toolbar buttons never take the focus, as on most desktops
    return button;
}

QFont styledFont(int pixelSize, bool bold, bool italic = false)
{
    QFont font = JapaneseUiFont(pixelSize);
    font.setBold(bold);
    font.setItalic(italic);
    return font;
}

// Its member's name as the object's name, which tests find it by.
template <typename T>
T* named(T* object, const char* name)
{
    object->setObjectName(QLatin1StringView(name));
    return object;
}

// How long the status bar says what an undo or a redo did.
constexpr int kToldForMs = 5000;

// More pages than this open only after the user says yes: each may start a browser window.
constexpr int kPagesOpenedWithoutAsking = 5;

} // namespace

MainWindow::MainWindow(Messages& messages, const QString& executablePath, QWidget* parent)
    : QMainWindow(parent), messages_(messages), reportDialog_(QStringLiteral("保存ファイル名(*.TXT)")),
      openUrl_([](const QString& url) { return QDesktopServices::openUrl(QUrl::fromUserInput(url)); })
{
    check_ = std::make_unique<CheckController>(*this, ui_, messages_, table_, http_, files_);
    check_->setAttentionRequest([this] { QApplication::alert(this); });
    check_->setPendingSave([this] { savePendingChanges(); });
    setWindowTitle(kApplicationTitle);
    setWindowIcon(QIcon(QStringLiteral(":/icons/koushin.svg")));
    setWindowFlags(Qt::Window | Qt::CustomizeWindowHint | Qt::WindowTitleHint | Qt::WindowSystemMenuHint |
                   Qt::WindowMinimizeButtonHint | Qt::WindowMaximizeButtonHint | Qt::WindowCloseButtonHint);
    setFont(JapaneseUiFont(12));
    // Tips in the window's font too (they are windows of their own, which inherit nothing).
    QToolTip::setFont(JapaneseUiFont(12));
    createMenu();
    createViewMenu();
    createEditMenu();
    createControls();
    createGridMenu();
    placement_ = std::make_unique<WindowPlacement>(*this, ui_);
    connect(placement_.get(), &WindowPlacement::changed, this, &MainWindow::saveSoon);
    placement_->fitToFont();

    connect(qApp, &QGuiApplication::commitDataRequest, this, [this] { runCommand([this] { saveFiles(); }); });

    files_ = ProgramFilesOf(executablePath);
    start();
    saveChangesSoon();
    // Nothing is highlighted until there is an entry to act on.
    if (table_.Cell(PageTable::Title, 1).isEmpty())
        ui_.pageGrid->selectNothing();
    else
        ui_.pageGrid->selectOnly(1);
    commands_ = std::make_unique<ListCommands>(
        *this, messages_, table_, *ui_.pageGrid,
        ListCommands::RowHiders{[this] { setUpdatedOnly(false); }, [this] { closeFind(); }});
    // An import goes through the same preview as a drop or a paste, and is one step to undo.
    exchange_ = new ListExchange(
        *this, messages_, table_, files_,
        [this](const QList<CandidatePage>& pages, const QString& source) { commands_->offerPages(pages, source); });
    connect(ui_.pageGrid, &PageGrid::selectedRowChanged, this, &MainWindow::updateCommandStates);
    connect(ui_.pageGrid->selectionModel(), &QItemSelectionModel::selectionChanged, this,
            &MainWindow::updateCommandStates);
    connect(ui_.pageGrid, &PageGrid::columnDraggedByUser, placement_.get(), &WindowPlacement::movedOrResized);
    connect(ui_.updatedOnlyAction, &QAction::toggled, placement_.get(), &WindowPlacement::movedOrResized);
    connect(ui_.pageGrid, &PageGrid::viewChangedByUser, placement_.get(), &WindowPlacement::movedOrResized);
    connect(&table_, &QAbstractItemModel::dataChanged, this, &MainWindow::updateCommandStates);
    connect(check_.get(), &CheckController::runningChanged, this, &MainWindow::updateCommandStates);
    connect(check_.get(), &CheckController::finished, this, &MainWindow::checkFinished);
    connect(check_.get(), &CheckController::rowToShow, commands_.get(), &ListCommands::showRow);
    connect(&commands_->edits(), &ListEdits::canUndoChanged, this, &MainWindow::updateCommandStates);
    connect(&commands_->edits(), &ListEdits::canRedoChanged, this, &MainWindow::updateCommandStates);
    connect(commands_.get(), &ListCommands::told, this, [this](const QString& text) {
        statusBar()->showMessage(text, kToldForMs);
        statusBar()->setAccessibleName(text); // what a screen reader reads out
    });
    connect(&commands_->edits(), &ListEdits::entriesRemoved, check_.get(), &CheckController::rowsDeleted);
    connect(&commands_->edits(), &ListEdits::entriesPutBack, check_.get(), &CheckController::rowsPutBack);
    updateCommandStates();
}

MainWindow::~MainWindow() = default;

void MainWindow::checkUpdates()
{
    check_->start();
}

void MainWindow::stopCheck()
{
    check_->stop();
}

const UpdateCheckResult& MainWindow::lastCheck() const
{
    return check_->lastCheck();
}

bool MainWindow::checking() const
{
    return check_->checking();
}

const PageMemory& MainWindow::pageMemory() const
{
    return check_->memory();
}

void MainWindow::setAttentionRequest(std::function<void()> request)
{
    check_->setAttentionRequest(std::move(request));
}

void MainWindow::setPagePreview(
    std::function<std::optional<QList<CandidatePage>>(const QList<CandidatePage>&, const QString&)> preview)
{
    commands_->setPagePreview(std::move(preview));
}

WindowSettings MainWindow::windowSettings() const
{
    return placement_->current();
}

void MainWindow::createMenu()
{
    ui_.fileMenu = named(menuBar()->addMenu(QStringLiteral("ﾌｧｲﾙ(&F)")), "fileMenu");
    QMenu* file = ui_.fileMenu;
    ui_.registerAction = named(file->addAction(QStringLiteral("URL登録"), this, [this] { commands_->registerPage(); }),
                               "registerAction");
    ui_.changeAction =
        named(file->addAction(QStringLiteral("URL修正"), this, [this] { commands_->changePage(); }), "changeAction");
    ui_.deleteAction =
        named(file->addAction(QStringLiteral("URL削除"), this, [this] { commands_->deletePage(); }), "deleteAction");
    file->addSeparator();
    ui_.importAction = named(
        file->addAction(QStringLiteral("取り込み(&I)..."), this, [this] { exchange_->importFile(); }), "importAction");
    ui_.exportAction = named(
        file->addAction(QStringLiteral("書き出し(&E)..."), this, [this] { exchange_->exportList(); }), "exportAction");
    file->addSeparator(); // N1
    ui_.checkAction =
        named(file->addAction(QStringLiteral("更新ﾁｪｯｸ(&C)"), this, &MainWindow::checkUpdates), "checkAction");
    ui_.keepGoingAction =
        named(file->addAction(QStringLiteral("取得できないﾍﾟｰｼﾞを飛ばして続ける")), "keepGoingAction");
    ui_.keepGoingAction->setCheckable(true);
    file->addSeparator(); // N2
    ui_.quitAction = named(file->addAction(QStringLiteral("終了(&Q)"), this, &MainWindow::quit), "quitAction");
    ui_.helpMenu = named(menuBar()->addMenu(QStringLiteral("ヘルプ(&H)")), "helpMenu");
    ui_.aboutAction = named(ui_.helpMenu->addAction(QStringLiteral("バージョン情報(&A)"), this,
                                                    [this] { messages_.information(AboutText()); }),
                            "aboutAction");
    // The keys people expect; as the actions' own shortcuts they are off whenever the commands are.
    ui_.registerAction->setShortcut(Qt::Key_Insert);
    ui_.changeAction->setShortcut(Qt::Key_F2);
    ui_.deleteAction->setShortcut(QKeySequence::Delete);
    ui_.checkAction->setShortcut(Qt::Key_F5);
    ui_.quitAction->setShortcut(QKeySequence(Qt::CTRL | Qt::Key_Q));
}

void MainWindow::createViewMenu()
{
    // After ファイル, before ヘルプ.
    ui_.viewMenu = named(new QMenu(QStringLiteral("表示(&V)"), this), "viewMenu");
    QMenu* view = ui_.viewMenu;
    menuBar()->insertMenu(ui_.helpMenu != nullptr ? ui_.helpMenu->menuAction() : nullptr, view);
    ui_.updatedOnlyAction =
        named(view->addAction(QStringLiteral("更新されたﾍﾟｰｼﾞだけを表示(&U)")), "updatedOnlyAction");
    ui_.updatedOnlyAction->setCheckable(true);
    connect(ui_.updatedOnlyAction, &QAction::toggled, this, &MainWindow::setUpdatedOnly);
    ui_.openUpdatedAction =
        named(view->addAction(QStringLiteral("更新されたﾍﾟｰｼﾞをすべて開く(&O)"), this, &MainWindow::openUpdatedPages),
              "openUpdatedAction");
    ui_.changesAction = named(
        view->addAction(QStringLiteral("変更点を表示(&V)"), this, [this] { showChanges(ui_.pageGrid->selectedRow()); }),
        "changesAction");
    ui_.changesAction->setShortcut(QKeySequence(Qt::CTRL | Qt::Key_D));
    // Why the selected row's page failed, from the keyboard as from the row's menu.
    ui_.failureAction = named(view->addAction(QStringLiteral("取得できなかった理由(&W)"), this,
                                              [this] { showFailureOf(ui_.pageGrid->selectedRow()); }),
                              "failureAction");
}

void MainWindow::createEditMenu()
{
    // After ファイル, before 表示.
    ui_.editMenu = named(new QMenu(QStringLiteral("編集(&E)"), this), "editMenu");
    QMenu* edit = ui_.editMenu;
    menuBar()->insertMenu(ui_.viewMenu->menuAction(), edit);
    edit->setToolTipsVisible(true); // which step an undo undoes
    ui_.undoAction =
        named(edit->addAction(QStringLiteral("元に戻す"), this, [this] { commands_->undo(); }), "undoAction");
    ui_.undoAction->setShortcut(QKeySequence(Qt::CTRL | Qt::Key_Z));
    ui_.redoAction =
        named(edit->addAction(QStringLiteral("やり直し"), this, [this] { commands_->redo(); }), "redoAction");
    ui_.redoAction->setShortcut(QKeySequence(Qt::CTRL | Qt::SHIFT | Qt::Key_Z));
    edit->addSeparator();
    ui_.pasteAction =
        named(edit->addAction(QStringLiteral("URLを貼り付けて登録"), this, [this] { commands_->pasteAddresses(); }),
              "pasteAction");
    // On the grid only: in the find field the keys paste into the field.
    ui_.pasteAction->setShortcuts(QKeySequence::Paste);
    ui_.pasteAction->setShortcutContext(Qt::WidgetShortcut);
}

void MainWindow::createGridMenu()
{
    ui_.rowMenu = named(new QMenu(this), "rowMenu");
    QMenu* menu = ui_.rowMenu;
    // Through the menu's actions, so that nothing here runs while a check has them disabled.
    auto forward = [](QAction* action) {
        return [action] {
            if (action->isEnabled())
                action->trigger();
        };
    };
    ui_.rowRegisterAction =
        named(menu->addAction(QStringLiteral("登録(&R)"), this, forward(ui_.registerAction)), "rowRegisterAction");
    ui_.rowChangeAction =
        named(menu->addAction(QStringLiteral("修正(&E)"), this, forward(ui_.changeAction)), "rowChangeAction");
    ui_.rowDeleteAction =
        named(menu->addAction(QStringLiteral("削除(&D)"), this, forward(ui_.deleteAction)), "rowDeleteAction");
    menu->addSeparator();
    ui_.rowOpenAction = named(
        menu->addAction(QStringLiteral("ブラウザで開く(&O)"), this, &MainWindow::openSelectedPage), "rowOpenAction");
    ui_.rowCopyAction = named(
        menu->addAction(QStringLiteral("URLをコピー(&C)"), this, &MainWindow::copySelectedAddresses), "rowCopyAction");
    ui_.rowChangesAction =
        named(menu->addAction(QStringLiteral("変更点を表示(&V)"), this, [this] { showChanges(menuRow_); }),
              "rowChangesAction");
    ui_.rowFailureAction =
        named(menu->addAction(QStringLiteral("取得できなかった理由(&W)"), this, [this] { showFailureOf(menuRow_); }),
              "rowFailureAction");
    connect(ui_.pageGrid, &PageGrid::rowMenuRequested, this, &MainWindow::showGridMenu);
}

void MainWindow::showGridMenu(int row, const QPoint& globalPos)
{
    const bool entry = !table_.Cell(PageTable::Title, row).isEmpty();
    const bool address = entry && !table_.Cell(PageTable::Url, row).isEmpty();
    ui_.rowRegisterAction->setEnabled(ui_.registerAction->isEnabled());
    ui_.rowChangeAction->setEnabled(entry && ui_.changeAction->isEnabled());
    ui_.rowDeleteAction->setEnabled(entry && ui_.deleteAction->isEnabled());
    ui_.rowOpenAction->setEnabled(address);
    ui_.rowCopyAction->setEnabled(address);
    menuRow_ = row;
    ui_.rowFailureAction->setEnabled(entry && !check_->failureOf(row).isEmpty());
    ui_.rowChangesAction->setEnabled(hasChanges(row));
    ui_.rowMenu->popup(globalPos);
}

void MainWindow::copySelectedAddresses()
{
    const QStringList addresses = ui_.pageGrid->selectedTexts(PageTable::Url);
    if (!addresses.isEmpty())
        QGuiApplication::clipboard()->setText(addresses.join(u'\n'));
}

void MainWindow::showFailureOf(int row)
{
    const QString why = check_->failureOf(row);
    if (why.isEmpty())
        return;
    messages_.information(QStringLiteral("%1 行目「%2」を取得できなかった理由:\n%3")
                              .arg(row)
                              .arg(table_.Cell(PageTable::Title, row), why));
}

void MainWindow::createControls()
{
    auto* client = new QWidget(this);
    setCentralWidget(client);

    ui_.toolBarPanel = named(panel(client), "toolBarPanel");
    ui_.registerButton = named(toolBarButton(ui_.toolBarPanel, 4, ui_.registerAction, QStringLiteral("登録"),
                                             QStringLiteral("URL登録"), ":/icons/regist.svg"),
                               "registerButton");
    ui_.changeButton = named(toolBarButton(ui_.toolBarPanel, 40, ui_.changeAction, QStringLiteral("修正"),
                                           QStringLiteral("URL修正"), ":/icons/change.svg"),
                             "changeButton");
    ui_.deleteButton = named(toolBarButton(ui_.toolBarPanel, 84, ui_.deleteAction, QStringLiteral("削除"),
                                           QStringLiteral("URL削除"), ":/icons/delete.svg"),
                             "deleteButton");
    ui_.checkButton = named(toolBarButton(ui_.toolBarPanel, 128, ui_.checkAction, QStringLiteral("更新"),
                                          QStringLiteral("更新日時取得"), ":/icons/check.svg"),
                            "checkButton");

    ui_.gridPanel = named(panel(client), "gridPanel");
    ui_.headingLabel =
        named(new QLabel(QStringLiteral("ホームページ更新日時取得プログラム"), ui_.gridPanel), "headingLabel");
    ui_.headingLabel->setGeometry(120, 16, 358, 21);
    ui_.headingLabel->setFont(styledFont(21, true, true));
    ui_.headingLabel->setStyleSheet(QStringLiteral("color: red;"));

    PageGrid* grid = named(new PageGrid(ui_.gridPanel), "pageGrid");
    ui_.pageGrid = grid;
    grid->setAccessibleName(QStringLiteral("ﾍﾟｰｼﾞ一覧"));
    grid->setGeometry(16, 48, 577, 281);
    grid->setTable(table_);
    // The list's row numbers, as messages name the rows.
    grid->verticalHeader()->setDefaultAlignment(Qt::AlignRight | Qt::AlignVCenter);
    grid->verticalHeader()->setMinimumSectionSize(kRowHeight);
    grid->verticalHeader()->setDefaultSectionSize(kRowHeight);
    grid->verticalHeader()->setSectionResizeMode(QHeaderView::Fixed);
    QHeaderView* header = grid->horizontalHeader();
    header->setSectionResizeMode(QHeaderView::Interactive); // the user may drag the column borders
    header->setHighlightSections(false);
    header->setDefaultAlignment(Qt::AlignLeft | Qt::AlignVCenter);
    grid->setShowGrid(true);
    grid->setWordWrap(false);
    // Long titles and addresses are cut rather than elided to "...": the tip shows them whole.
    grid->setTextElideMode(Qt::ElideNone);
    // The widths were made for ＭＳ Ｐゴシック. In a wider font the mark and the 20-character time
    // still show whole: their columns widen, and the title column gives up the room.
    QList<QStringList> alwaysWhole(PageTable::kColumns);
    alwaysWhole[PageTable::Mark] = QStringList{kUpdateMark};
    alwaysWhole[PageTable::Updated] = WidestUpdateTimes();
    grid->setColumnPlan(kColumnWidths, alwaysWhole, PageTable::Title, kRowHeight);
    grid->setGrowingColumns({PageTable::Url, PageTable::UpdateUrl});
    grid->setSelectionBehavior(QAbstractItemView::SelectRows);
    grid->setSelectionMode(QAbstractItemView::ContiguousSelection);
    grid->setEditTriggers(QAbstractItemView::NoEditTriggers);
    grid->setTabKeyNavigation(false);
    connect(grid, &PageGrid::gridDoubleClicked, this, &MainWindow::openSelectedPage);
    connect(grid, &PageGrid::markDoubleClicked, this, &MainWindow::markDoubleClicked);
    connect(grid, &PageGrid::openRequested, this, &MainWindow::openSelectedPage);
    connect(grid, &PageGrid::copyRequested, this, &MainWindow::copySelectedAddresses);
    // While a check runs, Escape stops it before the grid sees it.
    connect(grid, &PageGrid::escapePressed, this, [this] {
        if (!ui_.findBar->isHidden())
            closeFind();
    });
    grid->addAction(ui_.pasteAction);
    ui_.viewMenu->addSeparator();
    ui_.viewMenu->addMenu(grid->sortMenu());
    ui_.viewMenu->addMenu(grid->columnMenu());
    setAcceptDrops(true);

    ui_.reportPanel = named(panel(client), "reportPanel");
    ui_.reportCheckBox =
        named(new QCheckBox(QStringLiteral("更新日時をﾌｧｲﾙに出力する"), ui_.reportPanel), "reportCheckBox");
    ui_.reportCheckBox->setGeometry(16, 12, 169, 17);
    connect(ui_.reportCheckBox, &QCheckBox::clicked, this, &MainWindow::reportToggled);
    ui_.reportPathLabel =
        named(new QLabel(QStringLiteral("ﾎｰﾑﾍﾟｰｼﾞ更新ﾁｪｯｸ出力先："), ui_.reportPanel), "reportPathLabel");
    ui_.reportPathLabel->move(16, 41);
    ui_.reportPathLabel->setFont(styledFont(15, true));
    ui_.reportPathLabel->adjustSize();
    ui_.reportPathEdit = named(new QLineEdit(ui_.reportPanel), "reportPathEdit");
    ui_.reportPathEdit->setGeometry(216, 40, 321, 20);
    ui_.reportPathEdit->setReadOnly(true);
    ui_.reportPathEdit->setMaxLength(std::numeric_limits<int>::max()); // a path from the file, however long
    ui_.reportPathLabel->setBuddy(ui_.reportPathEdit);                 // which names it to assistive tools
    ui_.browseButton = named(new QPushButton(QStringLiteral("参照"), ui_.reportPanel), "browseButton");
    ui_.browseButton->setGeometry(552, 40, 41, 20);
    connect(ui_.browseButton, &QPushButton::clicked, this, &MainWindow::browseForReport);
    check_->createStatusBar();
    createFindBar();

    // Top panel to bottom; the toolbar buttons take no focus.
    setTabOrder(grid, ui_.findEdit);
    setTabOrder(ui_.findEdit, ui_.reportPathEdit);
    setTabOrder(ui_.reportPathEdit, ui_.browseButton);
    setTabOrder(ui_.browseButton, ui_.reportCheckBox);
    setTabOrder(ui_.reportCheckBox, grid);
    grid->setFocus(); // the keys work on the list from the start, as the first in the Tab order
}

void MainWindow::createFindBar()
{
    ui_.findBar = named(new QWidget(ui_.gridPanel), "findBar");
    QWidget* bar = ui_.findBar;
    bar->hide();
    auto* row = new QHBoxLayout(bar);
    row->setContentsMargins(0, 0, 0, 0);
    auto* label = new QLabel(QStringLiteral("検索："), bar);
    ui_.findEdit = named(new FindField(
                             bar, [this] { closeFind(); }, [this] { ui_.pageGrid->setFocus(Qt::OtherFocusReason); }),
                         "findEdit");
    QLineEdit* edit = ui_.findEdit;
    edit->setPlaceholderText(QStringLiteral("ﾀｲﾄﾙかｱﾄﾞﾚｽで検索"));
    edit->setAccessibleName(QStringLiteral("ﾍﾟｰｼﾞを検索"));
    edit->setClearButtonEnabled(true);
    // Qt's clear button has no name for assistive tools of its own.
    for (QToolButton* clear : edit->findChildren<QToolButton*>()) {
        clear->setAccessibleName(QStringLiteral("検索文字を消す"));
        clear->setToolTip(clear->accessibleName());
    }
    label->setBuddy(edit);
    ui_.findCountLabel = named(new QLabel(bar), "findCountLabel");
    ui_.findCloseButton = named(new QToolButton(bar), "findCloseButton");
    QToolButton* close = ui_.findCloseButton;
    close->setIcon(style()->standardIcon(QStyle::SP_TitleBarCloseButton));
    close->setAutoRaise(true);
    close->setToolTip(QStringLiteral("検索を閉じる (Esc)"));
    close->setAccessibleName(QStringLiteral("検索を閉じる"));
    close->setFocusPolicy(Qt::NoFocus);
    row->addWidget(label);
    row->addWidget(edit, 1);
    row->addWidget(ui_.findCountLabel);
    row->addWidget(close);
    connect(close, &QToolButton::clicked, this, &MainWindow::closeFind);
    connect(edit, &QLineEdit::textChanged, ui_.pageGrid, &PageGrid::setFindText);
    connect(&ui_.pageGrid->shownPages(), &ShownPages::refiltered, this, &MainWindow::showFindCount);

    ui_.viewMenu->addSeparator();
    ui_.findAction =
        named(ui_.viewMenu->addAction(QStringLiteral("ﾍﾟｰｼﾞを検索(&F)"), this, &MainWindow::openFind), "findAction");
    ui_.findAction->setShortcut(QKeySequence::Find);
}

void MainWindow::openFind()
{
    if (ui_.findBar->isHidden()) {
        ui_.findBar->show();
        placement_->layOut();
    }
    ui_.findEdit->setFocus(Qt::ShortcutFocusReason);
    ui_.findEdit->selectAll();
}

void MainWindow::closeFind()
{
    const bool hadFocus = ui_.findBar->isAncestorOf(QApplication::focusWidget());
    ui_.findEdit->clear(); // every row back
    ui_.findBar->hide();
    placement_->layOut();
    if (hadFocus)
        ui_.pageGrid->setFocus(Qt::OtherFocusReason);
}

void MainWindow::showFindCount()
{
    if (ui_.findEdit->text().trimmed().isEmpty())
        ui_.findCountLabel->clear();
    else
        ui_.findCountLabel->setText(QStringLiteral("%1 件").arg(ui_.pageGrid->shownPages().entriesShown()));
}

void MainWindow::setUpdatedOnly(bool on)
{
    if (ui_.updatedOnlyAction->isChecked() != on)
        ui_.updatedOnlyAction->setChecked(on); // comes back here through toggled
    else
        ui_.pageGrid->setUpdatedOnly(on);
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

bool MainWindow::hasChanges(int row) const
{
    return row > 0 && !table_.Cell(PageTable::Title, row).isEmpty() && table_.Cell(PageTable::Mark, row) == kUpdateMark;
}

void MainWindow::showChanges(int row)
{
    if (!hasChanges(row))
        return;
    if (!changesView_) {
        changesView_ = named(new ChangesView(this), "changesView");
        changesView_->setOpener([this](const QString& address) { openAddress(address); });
    }
    const QString updateAddress = table_.Cell(PageTable::UpdateUrl, row);
    changesView_->showPage({table_.Cell(PageTable::Title, row), table_.Cell(PageTable::Url, row), updateAddress,
                            table_.Cell(PageTable::Updated, row), check_->memory().find(updateAddress)});
}

void MainWindow::markDoubleClicked(int row)
{
    if (hasChanges(row))
        showChanges(row);
    else
        openSelectedPage();
}

void MainWindow::start()
{
    const QStringList captions = {QStringLiteral("更新"), QStringLiteral("ﾎｰﾑﾍﾟｰｼﾞﾀｲﾄﾙ"), QStringLiteral("更新日時"),
                                  QStringLiteral("URL"), QStringLiteral("更新ページURL")};
    for (int c = 0; c < PageTable::kColumns; ++c)
        table_.SetCell(c, 0, captions[c]);

    if (!QFileInfo::exists(files_.iniPath)) {
        ui_.reportCheckBox->setChecked(false);
        setOutputControlsEnabled(false);
        return;
    }

    runCommand([this] {
        // Every value that could be read is taken before a refused one is told: a CHECKED that is no
        // number must not cost the path or KEEPGOING at the next save.
        const SettingsRead read = ReadSettingsFile(files_.iniPath);
        const Settings& stored = read.settings;
        ui_.reportPathEdit->setText(stored.path);
        if (stored.window) {
            placement_->apply(*stored.window);
            setUpdatedOnly(stored.window->updatedOnly);
        }
        heldBackLinesTold_ = stored.heldBackLinesTold;
        ui_.reportCheckBox->setChecked(stored.checked);
        ui_.keepGoingAction->setChecked(stored.keepGoing);
        ApplySettings(stored, http_);
        check_->setFullCheckDays(stored.fullCheckDays);
        if (read.refused)
            throw *read.refused;
        const QByteArray list = readWholeFile(files_.listPath);
        table_.LoadListBytes(list, files_.listPath);
        listOnDisk_.remember(list);
        tellAboutHeldBackLines();
        check_->showLastCheck();
    });
    // The path field and its button follow the check box, also when the settings were not all read.
    setOutputControlsEnabled(ui_.reportCheckBox->isChecked());
}

void MainWindow::tellAboutHeldBackLines()
{
    const int lines = table_.heldBackCount();
    // Told once for the same lines: again only when their number changed since the last save.
    if (lines == 0 || lines == heldBackLinesTold_)
        return;
    const int titleless = table_.heldBackTitleless();
    const int overflow = lines - titleless;
    QStringList parts;
    if (titleless > 0)
        parts << QStringLiteral("ﾀｲﾄﾙのない行 %1 行").arg(titleless);
    if (overflow > 0)
        parts << QStringLiteral("%1 件を超える %2 行").arg(PageTable::kEntryRows).arg(overflow);
    messages_.information(QStringLiteral("ﾘｽﾄﾌｧｲﾙ %1 の %2 は一覧に表示できません。"
                                         "これらの行は消さずに、保存のたびにﾘｽﾄの最後へ書き戻します")
                              .arg(QDir::toNativeSeparators(files_.listPath), parts.join(QStringLiteral("と"))));
}

void MainWindow::setOutputControlsEnabled(bool on)
{
    ui_.reportPathEdit->setEnabled(on);
    ui_.browseButton->setEnabled(on);
}

bool MainWindow::runCommand(const std::function<void()>& command)
{
    return RunCommand(messages_, command);
}

void MainWindow::keepUnseenList()
{
    // The file holds a version the table does not (never loaded, or written by someone else since):
    // saving over it would lose it, so it goes aside first.
    const bool loaded = listOnDisk_.known();
    const QString kept = MoveAside(files_.listPath);
    const QString list = QDir::toNativeSeparators(files_.listPath);
    const QString aside = QDir::toNativeSeparators(kept);
    messages_.information(
        loaded ? QStringLiteral("ﾘｽﾄﾌｧｲﾙ %1 は読み込んだ後にほかで書き換えられていたため、%2 に退避しました")
                     .arg(list, aside)
               : QStringLiteral("読み込んでいないﾘｽﾄﾌｧｲﾙ %1 を %2 に退避しました").arg(list, aside));
}

void MainWindow::saveChangesSoon()
{
    saveTimer_.setSingleShot(true);
    saveTimer_.setInterval(kSaveDelayMs);
    connect(&saveTimer_, &QTimer::timeout, this, &MainWindow::saveChanges);
    // Not restarted by each change: a steady stream of them (a long check) is still saved as it goes.
    connect(&table_, &QAbstractItemModel::dataChanged, this, &MainWindow::saveSoon);
    connect(ui_.reportCheckBox, &QCheckBox::toggled, this, &MainWindow::saveSoon);
    connect(ui_.reportPathEdit, &QLineEdit::textChanged, this, &MainWindow::saveSoon);
    connect(ui_.keepGoingAction, &QAction::toggled, this, &MainWindow::saveSoon);
}

void MainWindow::saveSoon()
{
    if (!saveTimer_.isActive())
        saveTimer_.start();
}

void MainWindow::saveChanges()
{
    if (saving_) {
        saveTimer_.start(); // a save is showing a box: once it is done
        return;
    }
    // One box for a save that keeps failing; the close says the rest.
    const bool failedBefore = saveFailed_;
    try {
        saveFiles();
    } catch (const std::exception& e) {
        if (!failedBefore)
            messages_.error(QString::fromUtf8(e.what()));
    }
}

void MainWindow::savePendingChanges()
{
    if (!saveTimer_.isActive() || saving_)
        return;
    const bool failedBefore = saveFailed_;
    try {
        saveFiles();
    } catch (const std::exception&) {
        saveFailed_ = failedBefore; // the timer's save tries again, and tells the user
    }
}

void MainWindow::saveFiles()
{
    saving_ = true;
    const auto done = qScopeGuard([this] { saving_ = false; });
    // Everything up to now is saved here; a change made while a box of this save is up arms it again.
    saveTimer_.stop();
    try {
        CreateFilesDir(files_);
        // Lines the table could not show were told about at start-up, if the list was loaded at all.
        const int heldBack = listOnDisk_.known() ? table_.heldBackCount() : heldBackLinesTold_;
        const std::optional<WindowSettings> window = placement_->toKeep();
        const Settings settings{.path = ui_.reportPathEdit->text(),
                                .checked = ui_.reportCheckBox->isChecked(),
                                .keepGoing = ui_.keepGoingAction->isChecked(),
                                .heldBackLinesTold = heldBack,
                                .window = window};
        // A file that holds all of it already is left alone: a close after the last change was saved
        // writes nothing, and waits for no disk.
        if (!writtenSettings_ || *writtenSettings_ != settings || !QFileInfo::exists(files_.iniPath)) {
            WriteSettings(files_.iniPath, settings);
            writtenSettings_ = settings;
        }
        if (window)
            placement_->kept();
        // A list file the window never loaded stays exactly as it is while there is nothing new to write.
        const bool untouched =
            !listOnDisk_.known() && QFileInfo::exists(files_.listPath) && table_.listFileBytes().isEmpty();
        if (!untouched && !listOnDisk_.holds(files_.listPath, table_.listFileBytes())) {
            if (!listOnDisk_.safeToReplace(files_.listPath))
                keepUnseenList();
            table_.SaveList(files_.listPath);
            listOnDisk_.remember(table_.listFileBytes());
        }
        saveFailed_ = false;
    } catch (...) {
        saveFailed_ = true;
        throw;
    }
}

bool MainWindow::mayClose()
{
    // After a failed save the user can always leave, but only by saying so.
    if (saveFailed_ &&
        messages_.question(QStringLiteral("設定ﾌｧｲﾙまたはﾘｽﾄﾌｧｲﾙを保存できませんでした。保存せずに終了しますか？\n"
                                          "「いいえ」を選ぶと、もう一度保存を試みます"),
                           QStringLiteral("確認"), false))
        return true;
    return runCommand([this] { saveFiles(); });
}

void MainWindow::closeEvent(QCloseEvent* event)
{
    check_->stop(); // at once; the close goes on below
    if (mayClose())
        event->accept();
    else
        event->ignore();
}

void MainWindow::quit()
{
    // After a failed save the close asks first, so that Quit can always end the program.
    if (saveFailed_ || runCommand([this] { saveFiles(); }))
        close();
}

void MainWindow::reportToggled()
{
    setOutputControlsEnabled(ui_.reportCheckBox->isChecked());
}

void MainWindow::browseForReport()
{
    if (const auto chosen = reportDialog_.execute(this, ui_.reportPathEdit->text()))
        ui_.reportPathEdit->setText(*chosen);
}

void MainWindow::openSelectedPage()
{
    const int r = ui_.pageGrid->selectedRow();
    if (table_.Cell(PageTable::Title, r).isEmpty() || table_.Cell(PageTable::Url, r).isEmpty())
        return;
    openAddress(table_.Cell(PageTable::Url, r));
}

bool MainWindow::openAddress(const QString& address)
{
    // The desktop runs programs and opens files as readily as web pages, and a list file may come
    // from someone else: anything but a web page needs the user's word, No being the default.
    if (!IsWebAddress(address) &&
        !messages_.question(QStringLiteral("「%1」はWebﾍﾟｰｼﾞ (http, https) のｱﾄﾞﾚｽではありません。\n"
                                           "ﾌｧｲﾙやﾌﾟﾛｸﾞﾗﾑが開かれることがあります。開きますか？")
                                .arg(address),
                            QStringLiteral("確認"), false))
        return true;
    if (openUrl_(address))
        return true;
    messages_.error(QStringLiteral("ﾌﾞﾗｳｻﾞで開けませんでした: %1").arg(address));
    return false;
}

void MainWindow::updateCommandStates()
{
    // 修正 and 削除 only where there is an entry to change; nothing but opening and copying during a check.
    const bool checking = check_->checking();
    const bool entry = !table_.Cell(PageTable::Title, ui_.pageGrid->selectedRow()).isEmpty();
    ui_.registerAction->setEnabled(!checking);
    ui_.importAction->setEnabled(!checking);
    ui_.changeAction->setEnabled(!checking && entry);
    ui_.deleteAction->setEnabled(!checking && !commands_->pagesToDelete().isEmpty());
    ui_.checkAction->setEnabled(!checking);
    ui_.keepGoingAction->setEnabled(!checking); // the run under way has read it already
    ui_.changesAction->setEnabled(hasChanges(ui_.pageGrid->selectedRow()));
    ui_.failureAction->setEnabled(entry && !check_->failureOf(ui_.pageGrid->selectedRow()).isEmpty());
    // Nothing moves rows while a check writes to them by number.
    const ListEdits& edits = commands_->edits();
    ui_.undoAction->setEnabled(!checking && edits.canUndo());
    ui_.redoAction->setEnabled(!checking && edits.canRedo());
    ui_.undoAction->setToolTip(edits.canUndo() ? QStringLiteral("元に戻す: %1").arg(edits.undoText()) : QString());
    ui_.redoAction->setToolTip(edits.canRedo() ? QStringLiteral("やり直し: %1").arg(edits.redoText()) : QString());
    ui_.pasteAction->setEnabled(!checking);
}

void MainWindow::dragEnterEvent(QDragEnterEvent* event)
{
    if (ui_.registerAction->isEnabled() && MayCarryPages(*event->mimeData()))
        event->acceptProposedAction();
}

void MainWindow::dragMoveEvent(QDragMoveEvent* event)
{
    if (ui_.registerAction->isEnabled())
        event->acceptProposedAction();
    else
        event->ignore();
}

void MainWindow::dropEvent(QDropEvent* event)
{
    if (!ui_.registerAction->isEnabled())
        return;
    // Read now, while the drag's source still gives its data; the preview once the drop is over,
    // so that the source is not kept waiting for its answer.
    const QList<CandidatePage> pages = PagesOfMime(*event->mimeData());
    event->acceptProposedAction();
    QTimer::singleShot(0, this, [this, pages] {
        if (pages.isEmpty())
            messages_.information(QStringLiteral("ﾄﾞﾛｯﾌﾟされたものにﾍﾟｰｼﾞのｱﾄﾞﾚｽがありません"));
        else
            commands_->offerPages(pages, QStringLiteral("ﾄﾞﾛｯﾌﾟされたﾘﾝｸ"));
    });
}

void MainWindow::changeEvent(QEvent* event)
{
    QMainWindow::changeEvent(event);
    if (placement_ && (event->type() == QEvent::FontChange || event->type() == QEvent::StyleChange))
        placement_->fitToFont();
    if (placement_ && event->type() == QEvent::WindowStateChange)
        placement_->movedOrResized();
}

void MainWindow::resizeEvent(QResizeEvent* event)
{
    QMainWindow::resizeEvent(event);
    if (placement_)
        placement_->movedOrResized();
}

void MainWindow::moveEvent(QMoveEvent* event)
{
    QMainWindow::moveEvent(event);
    if (placement_)
        placement_->movedOrResized();
}

bool MainWindow::event(QEvent* event)
{
    if (event->type() == QEvent::WindowActivate) {
        placement_->activated();
        // After the activation, not within it: the box is a window of its own.
        QTimer::singleShot(0, check_.get(), &CheckController::tellUntoldCheck);
    }
    return QMainWindow::event(event);
}

void MainWindow::showEvent(QShowEvent* event)
{
    placement_->beforeFirstShow();
    QMainWindow::showEvent(event);
}

} // namespace koushin
