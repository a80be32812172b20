#include "ui/MainWindow.h"

#include "app/ProgramFiles.h"
#include "app/Settings.h"
#include "check/UpdateCheck.h"
#include "core/Error.h"
#include "core/FileText.h"
#include "ui/AboutBox.h"
#include "ui/ColumnFit.h"
#include "ui/PageDialog.h"
#include "ui/PageGrid.h"
#include "ui/StyleFit.h"
#include "ui/UiFont.h"
#include "ui/WebAddress.h"

#include <QAction>
#include <QApplication>
#include <QCheckBox>
#include <QClipboard>
#include <QCloseEvent>
#include <QDesktopServices>
#include <QDir>
#include <QFileInfo>
#include <QHeaderView>
#include <QItemSelectionModel>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QMenuBar>
#include <QProgressBar>
#include <QPushButton>
#include <QScopeGuard>
#include <QScreen>
#include <QStatusBar>
#include <QToolButton>
#include <QToolTip>
#include <QUrl>

#include <limits>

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

} // namespace

MainWindow::MainWindow(Messages& messages, const QString& executablePath, QWidget* parent)
    : QMainWindow(parent), reportDialog(QStringLiteral("保存ファイル名(*.TXT)")), messages_(messages),
      openUrl_([](const QString& url) { return QDesktopServices::openUrl(QUrl::fromUserInput(url)); }),
      askForAttention_([this] { QApplication::alert(this); })
{
    setWindowTitle(kApplicationTitle);
    setWindowIcon(QIcon(QStringLiteral(":/icons/koushin.svg")));
    setWindowFlags(Qt::Window | Qt::CustomizeWindowHint | Qt::WindowTitleHint | Qt::WindowSystemMenuHint |
                   Qt::WindowMinimizeButtonHint | Qt::WindowMaximizeButtonHint | Qt::WindowCloseButtonHint);
    setFont(JapaneseUiFont(12));
    // Tips in the window's font too (they are windows of their own, which inherit nothing).
    QToolTip::setFont(JapaneseUiFont(12));
    createMenu();
    createViewMenu();
    createControls();
    createGridMenu();
    fitToFont();

    connect(qApp, &QGuiApplication::commitDataRequest, this, [this] { runCommand([this] { saveFiles(); }); });

    files_ = ProgramFilesOf(executablePath);
    start();
    saveChangesSoon();
    // Nothing is highlighted until there is an entry to act on.
    if (table_.Cell(PageTable::Title, 1).isEmpty())
        pageGrid->selectNothing();
    else
        pageGrid->selectOnly(1);
    connect(pageGrid, &PageGrid::selectedRowChanged, this, &MainWindow::updateCommandStates);
    connect(pageGrid->selectionModel(), &QItemSelectionModel::selectionChanged, this, &MainWindow::updateCommandStates);
    // The status line's counts follow every change of the list, a delete's at once.
    connect(&table_, &QAbstractItemModel::dataChanged, this, &MainWindow::showCheckStatus);
    connect(pageGrid, &PageGrid::columnDraggedByUser, this, &MainWindow::saveWindowSoon);
    connect(updatedOnlyAction, &QAction::toggled, this, &MainWindow::saveWindowSoon);
    connect(&table_, &QAbstractItemModel::dataChanged, this, &MainWindow::updateCommandStates);
    updateCommandStates();
    pageDialog = new PageDialog(this);
    pageDialog->setAcceptCheck([this] { return refusedField(); });
}

MainWindow::~MainWindow() = default;

void MainWindow::createMenu()
{
    fileMenu = menuBar()->addMenu(QStringLiteral("ﾌｧｲﾙ(&F)"));
    registerAction = fileMenu->addAction(QStringLiteral("URL登録"), this, &MainWindow::registerPage);
    changeAction = fileMenu->addAction(QStringLiteral("URL修正"), this, &MainWindow::changePage);
    deleteAction = fileMenu->addAction(QStringLiteral("URL削除"), this, &MainWindow::deletePage);
    fileMenu->addSeparator(); // N1
    checkAction = fileMenu->addAction(QStringLiteral("更新ﾁｪｯｸ(&C)"), this, &MainWindow::checkUpdates);
    keepGoingAction = fileMenu->addAction(QStringLiteral("取得できないﾍﾟｰｼﾞを飛ばして続ける"));
    keepGoingAction->setCheckable(true);
    fileMenu->addSeparator(); // N2
    quitAction = fileMenu->addAction(QStringLiteral("終了(&Q)"), this, &MainWindow::quit);
    helpMenu = menuBar()->addMenu(QStringLiteral("ヘルプ(&H)"));
    aboutAction =
        helpMenu->addAction(QStringLiteral("バージョン情報(&A)"), this, [this] { messages_.information(AboutText()); });
    // The keys people expect; as the actions' own shortcuts they are off whenever the commands are.
    registerAction->setShortcut(Qt::Key_Insert);
    changeAction->setShortcut(Qt::Key_F2);
    deleteAction->setShortcut(QKeySequence::Delete);
    checkAction->setShortcut(Qt::Key_F5);
    quitAction->setShortcut(QKeySequence(Qt::CTRL | Qt::Key_Q));
}

void MainWindow::createGridMenu()
{
    rowMenu = new QMenu(this);
    // Through the menu's actions, so that nothing here runs while a check has them disabled.
    auto forward = [](QAction* action) {
        return [action] {
            if (action->isEnabled())
                action->trigger();
        };
    };
    rowRegisterAction = rowMenu->addAction(QStringLiteral("登録(&R)"), this, forward(registerAction));
    rowChangeAction = rowMenu->addAction(QStringLiteral("修正(&E)"), this, forward(changeAction));
    rowDeleteAction = rowMenu->addAction(QStringLiteral("削除(&D)"), this, forward(deleteAction));
    rowMenu->addSeparator();
    rowOpenAction = rowMenu->addAction(QStringLiteral("ブラウザで開く(&O)"), this, &MainWindow::openSelectedPage);
    rowCopyAction = rowMenu->addAction(QStringLiteral("URLをコピー(&C)"), this, &MainWindow::copySelectedAddresses);
    rowChangesAction = rowMenu->addAction(QStringLiteral("変更点を表示(&V)"), this, [this] { showChanges(menuRow_); });
    rowFailureAction =
        rowMenu->addAction(QStringLiteral("取得できなかった理由(&W)"), this, &MainWindow::showFailureOfMenuRow);
    connect(pageGrid, &PageGrid::rowMenuRequested, this, &MainWindow::showGridMenu);
}

void MainWindow::showGridMenu(int row, const QPoint& globalPos)
{
    const bool entry = !table_.Cell(PageTable::Title, row).isEmpty();
    const bool address = entry && !table_.Cell(PageTable::Url, row).isEmpty();
    rowRegisterAction->setEnabled(registerAction->isEnabled());
    rowChangeAction->setEnabled(entry && changeAction->isEnabled());
    rowDeleteAction->setEnabled(entry && deleteAction->isEnabled());
    rowOpenAction->setEnabled(address);
    rowCopyAction->setEnabled(address);
    menuRow_ = row;
    rowFailureAction->setEnabled(entry && !failureOf(row).isEmpty());
    rowChangesAction->setEnabled(hasChanges(row));
    rowMenu->popup(globalPos);
}

void MainWindow::copySelectedAddresses()
{
    const QStringList addresses = pageGrid->selectedTexts(PageTable::Url);
    if (!addresses.isEmpty())
        QGuiApplication::clipboard()->setText(addresses.join(u'\n'));
}

void MainWindow::createControls()
{
    auto* client = new QWidget(this);
    setCentralWidget(client);
    client->installEventFilter(this); // its resizes lay the controls out

    toolBarPanel = panel(client);
    registerButton = toolBarButton(toolBarPanel, 4, registerAction, QStringLiteral("登録"), QStringLiteral("URL登録"),
                                   ":/icons/regist.svg");
    changeButton = toolBarButton(toolBarPanel, 40, changeAction, QStringLiteral("修正"), QStringLiteral("URL修正"),
                                 ":/icons/change.svg");
    deleteButton = toolBarButton(toolBarPanel, 84, deleteAction, QStringLiteral("削除"), QStringLiteral("URL削除"),
                                 ":/icons/delete.svg");
    checkButton = toolBarButton(toolBarPanel, 128, checkAction, QStringLiteral("更新"), QStringLiteral("更新日時取得"),
                                ":/icons/check.svg");

    gridPanel = panel(client);
    headingLabel = new QLabel(QStringLiteral("ホームページ更新日時取得プログラム"), gridPanel);
    headingLabel->setGeometry(120, 16, 358, 21);
    headingLabel->setFont(styledFont(21, true, true));
    headingLabel->setStyleSheet(QStringLiteral("color: red;"));

    pageGrid = new PageGrid(gridPanel);
    pageGrid->setAccessibleName(QStringLiteral("ﾍﾟｰｼﾞ一覧"));
    pageGrid->setGeometry(16, 48, 577, 281);
    pageGrid->setTable(table_);
    // The list's row numbers, as messages name the rows.
    pageGrid->verticalHeader()->setDefaultAlignment(Qt::AlignRight | Qt::AlignVCenter);
    pageGrid->verticalHeader()->setMinimumSectionSize(kRowHeight);
    pageGrid->verticalHeader()->setDefaultSectionSize(kRowHeight);
    pageGrid->verticalHeader()->setSectionResizeMode(QHeaderView::Fixed);
    QHeaderView* header = pageGrid->horizontalHeader();
    header->setSectionResizeMode(QHeaderView::Interactive); // the user may drag the column borders
    header->setSectionsClickable(false);
    header->setHighlightSections(false);
    header->setDefaultAlignment(Qt::AlignLeft | Qt::AlignVCenter);
    pageGrid->setShowGrid(true);
    pageGrid->setWordWrap(false);
    // Long titles and addresses are cut rather than elided to "...": the tip shows them whole.
    pageGrid->setTextElideMode(Qt::ElideNone);
    // The widths were made for ＭＳ Ｐゴシック. In a wider font the mark and the 20-character time
    // still show whole: their columns widen, and the title column gives up the room.
    QList<QStringList> alwaysWhole(PageTable::kColumns);
    alwaysWhole[PageTable::Mark] = QStringList{kUpdateMark};
    alwaysWhole[PageTable::Updated] = WidestUpdateTimes();
    pageGrid->setColumnPlan(kColumnWidths, alwaysWhole, PageTable::Title, kRowHeight);
    pageGrid->setGrowingColumns({PageTable::Url, PageTable::UpdateUrl});
    pageGrid->setSelectionBehavior(QAbstractItemView::SelectRows);
    pageGrid->setSelectionMode(QAbstractItemView::ContiguousSelection);
    pageGrid->setEditTriggers(QAbstractItemView::NoEditTriggers);
    pageGrid->setTabKeyNavigation(false);
    connect(pageGrid, &PageGrid::gridDoubleClicked, this, &MainWindow::openSelectedPage);
    connect(pageGrid, &PageGrid::markDoubleClicked, this, &MainWindow::markDoubleClicked);
    connect(pageGrid, &PageGrid::openRequested, this, &MainWindow::openSelectedPage);
    connect(pageGrid, &PageGrid::copyRequested, this, &MainWindow::copySelectedAddresses);

    reportPanel = panel(client);
    reportCheckBox = new QCheckBox(QStringLiteral("更新日時をﾌｧｲﾙに出力する"), reportPanel);
    reportCheckBox->setGeometry(16, 12, 169, 17);
    connect(reportCheckBox, &QCheckBox::clicked, this, &MainWindow::reportToggled);
    reportPathLabel = new QLabel(QStringLiteral("ﾎｰﾑﾍﾟｰｼﾞ更新ﾁｪｯｸ出力先："), reportPanel);
    reportPathLabel->move(16, 41);
    reportPathLabel->setFont(styledFont(15, true));
    reportPathLabel->adjustSize();
    reportPathEdit = new QLineEdit(reportPanel);
    reportPathEdit->setGeometry(216, 40, 321, 20);
    reportPathEdit->setReadOnly(true);
    reportPathEdit->setMaxLength(std::numeric_limits<int>::max()); // a path from the file, however long
    reportPathLabel->setBuddy(reportPathEdit);                     // which names it to assistive tools
    browseButton = new QPushButton(QStringLiteral("参照"), reportPanel);
    browseButton->setGeometry(552, 40, 41, 20);
    connect(browseButton, &QPushButton::clicked, this, &MainWindow::browseForReport);
    createStatusBar();
    createFindBar();

    // Top panel to bottom; the toolbar buttons take no focus.
    setTabOrder(pageGrid, findEdit);
    setTabOrder(findEdit, reportPathEdit);
    setTabOrder(reportPathEdit, browseButton);
    setTabOrder(browseButton, reportCheckBox);
    setTabOrder(reportCheckBox, pageGrid);
    pageGrid->setFocus(); // the keys work on the list from the start, as the first in the Tab order
}

void MainWindow::createStatusBar()
{
    // The status line in the status bar, whose name follows it (setStatusText): what screen readers announce.
    statusLabel = new QLabel(this);
    statusBar()->addWidget(statusLabel, 1);
    progressBar = new QProgressBar(this);
    progressBar->setAccessibleName(QStringLiteral("取得したﾍﾟｰｼﾞ"));
    progressBar->setFixedWidth(160);
    progressBar->hide();
    statusBar()->addPermanentWidget(progressBar);
    stopButton = new QPushButton(QStringLiteral("中止"), this);
    stopButton->setFocusPolicy(Qt::NoFocus); // the focus stays on the list; Escape does the same
    stopButton->hide();
    connect(stopButton, &QPushButton::clicked, this, &MainWindow::stopCheck);
    statusBar()->addPermanentWidget(stopButton);
    stopAction = new QAction(QStringLiteral("中止"), this);
    stopAction->setShortcut(Qt::Key_Escape);
    stopAction->setEnabled(false);
    connect(stopAction, &QAction::triggered, this, &MainWindow::stopCheck);
    addAction(stopAction);
}

void MainWindow::start()
{
    const QStringList captions = {QStringLiteral("更新"), QStringLiteral("ﾎｰﾑﾍﾟｰｼﾞﾀｲﾄﾙ"), QStringLiteral("更新日時"),
                                  QStringLiteral("URL"), QStringLiteral("更新ページURL")};
    for (int c = 0; c < PageTable::kColumns; ++c)
        table_.SetCell(c, 0, captions[c]);

    if (!QFileInfo::exists(files_.iniPath)) {
        reportCheckBox->setChecked(false);
        setOutputControlsEnabled(false);
        return;
    }

    runCommand([this] {
        // Every value that could be read is taken before a refused one is told: a CHECKED that is no
        // number must not cost the path or KEEPGOING at the next save.
        const SettingsRead read = ReadSettingsFile(files_.iniPath);
        const Settings& stored = read.settings;
        reportPathEdit->setText(stored.path);
        if (stored.window)
            applyWindowSettings(*stored.window);
        heldBackLinesTold_ = stored.heldBackLinesTold;
        reportCheckBox->setChecked(stored.checked);
        keepGoingAction->setChecked(stored.keepGoing);
        ApplySettings(stored, http_);
        fullCheckDays_ = stored.fullCheckDays;
        if (read.refused)
            throw *read.refused;
        const QByteArray list = readWholeFile(files_.listPath);
        table_.LoadListBytes(list, files_.listPath);
        listOnDisk_.remember(list);
        tellAboutHeldBackLines();
        showLastCheck();
    });
    // The path field and its button follow the check box, also when the settings were not all read.
    setOutputControlsEnabled(reportCheckBox->isChecked());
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
    reportPathEdit->setEnabled(on);
    browseButton->setEnabled(on);
}

bool MainWindow::runCommand(const std::function<void()>& command)
{
    try {
        command();
        return true;
    } catch (const std::exception& e) {
        messages_.error(QString::fromUtf8(e.what()));
        return false;
    }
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
    auto changed = [this] {
        if (!saveTimer_.isActive())
            saveTimer_.start();
    };
    connect(&table_, &QAbstractItemModel::dataChanged, this, changed);
    connect(reportCheckBox, &QCheckBox::toggled, this, changed);
    connect(reportPathEdit, &QLineEdit::textChanged, this, changed);
    connect(keepGoingAction, &QAction::toggled, this, changed);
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
        // The window's section only once it has something to keep: a file from the Windows version
        // stays as it is until the user changes the window.
        const WindowSettings window = windowSettings();
        const bool keepWindow = windowSettingsKept_ || windowChanged(window);
        WriteSettings(files_.iniPath, {.path = reportPathEdit->text(),
                                       .checked = reportCheckBox->isChecked(),
                                       .keepGoing = keepGoingAction->isChecked(),
                                       .heldBackLinesTold = heldBack,
                                       .window = keepWindow ? std::optional(window) : std::nullopt});
        windowSettingsKept_ = keepWindow;
        // A list file the window never loaded stays exactly as it is while there is nothing new to write.
        const bool untouched =
            !listOnDisk_.known() && QFileInfo::exists(files_.listPath) && table_.listFileBytes().isEmpty();
        if (!untouched) {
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
    if (checking_)
        run_->cancel(); // at once; the close goes on below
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
    setOutputControlsEnabled(reportCheckBox->isChecked());
}

void MainWindow::browseForReport()
{
    if (const auto chosen = reportDialog.execute(this, reportPathEdit->text()))
        reportPathEdit->setText(*chosen);
}

void MainWindow::openSelectedPage()
{
    const int r = pageGrid->selectedRow();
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
    const bool entry = !table_.Cell(PageTable::Title, pageGrid->selectedRow()).isEmpty();
    registerAction->setEnabled(!checking_);
    changeAction->setEnabled(!checking_ && entry);
    deleteAction->setEnabled(!checking_ && !pagesToDelete().isEmpty());
    checkAction->setEnabled(!checking_);
    keepGoingAction->setEnabled(!checking_); // the run under way has read it already
    stopAction->setEnabled(checking_);
    changesAction->setEnabled(hasChanges(pageGrid->selectedRow()));
}

} // namespace koushin
