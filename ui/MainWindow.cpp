#include "ui/MainWindow.h"

#include "app/ProgramFiles.h"
#include "app/Settings.h"
#include "check/UpdateCheck.h"
#include "pages/Error.h"
#include "pages/FileText.h"
#include "ui/ColumnFit.h"
#include "ui/PageGrid.h"
#include "ui/StyleFit.h"
#include "ui/UiFont.h"
#include "ui/PageDialog.h"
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
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QMenuBar>
#include <QPushButton>
#include <QScreen>
#include <QToolButton>
#include <QUrl>

namespace koushin {

namespace {

constexpr int kClientWidth = 605;
constexpr int kBottomPanelTop = 410;
constexpr int kBottomPanelHeight = 77;
constexpr int kRowHeight = 16;
const QList<int> kColumnWidths = {48, 331, 116, 207, 196};

QFrame* panel(QWidget* parent, int y, int height)
{
    auto* frame = new QFrame(parent);
    frame->setFrameStyle(QFrame::Panel | QFrame::Raised);
    frame->setGeometry(0, y, kClientWidth, height);
    return frame;
}

// A toolbar button for one of the menu's commands: the same action, so that it runs the same code
// and is enabled with it; only its caption, tip and picture are the toolbar's own.
QToolButton* speedButton(QWidget* parent, int x, QAction* action, const QString& caption, const QString& tip,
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
    button->setFocusPolicy(Qt::NoFocus); // speed buttons never take the focus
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

MainWindow::MainWindow(Messages& messages, const QString& executablePath, bool silentSwitch, QWidget* parent)
    : QMainWindow(parent), SaveDialog1(QStringLiteral("保存ファイル名(*.TXT)")), messages_(messages),
      openUrl_([](const QString& url) { QDesktopServices::openUrl(QUrl::fromUserInput(url)); })
{
    setWindowTitle(kApplicationTitle);
    setWindowIcon(QIcon(QStringLiteral(":/icons/koushin.svg")));
    setWindowFlags(Qt::Window | Qt::CustomizeWindowHint | Qt::WindowTitleHint | Qt::WindowSystemMenuHint |
                   Qt::WindowMinimizeButtonHint | Qt::WindowCloseButtonHint);
    setFont(JapaneseUiFont(12));
    createMenu();
    createControls();
    createGridMenu();
    fitToFont();

    connect(qApp, &QGuiApplication::commitDataRequest, this, [this] { runCommand([this] { saveFiles(); }); });

    executablePath_ = executablePath;
    AppDir = ProgramFilesOf(executablePath).appDir;
    startOutcome_ = start(silentSwitch);
    Form2 = new PageDialog(this);
    Form2->setAcceptCheck([this] { return refusedField(); });
}

MainWindow::~MainWindow() = default;

void MainWindow::createMenu()
{
    mnuFile = menuBar()->addMenu(QStringLiteral("ﾌｧｲﾙ(&F)"));
    mnuFileUrlRegist = mnuFile->addAction(QStringLiteral("URL登録"), this, &MainWindow::registerPage);
    mnuFileUrlChange = mnuFile->addAction(QStringLiteral("URL修正"), this, &MainWindow::changePage);
    mnuFileUrlDelete = mnuFile->addAction(QStringLiteral("URL削除"), this, &MainWindow::deletePage);
    mnuFile->addSeparator(); // N1
    mnuFileCheck = mnuFile->addAction(QStringLiteral("更新ﾁｪｯｸ(&C)"), this, &MainWindow::checkUpdates);
    mnuFile->addSeparator(); // N2
    mnuFileQuit = mnuFile->addAction(QStringLiteral("終了(&Q)"), this, &MainWindow::quit);
    // The keys people expect; as the actions' own shortcuts they are off whenever the commands are.
    mnuFileUrlRegist->setShortcut(Qt::Key_Insert);
    mnuFileUrlDelete->setShortcut(QKeySequence::Delete);
    mnuFileCheck->setShortcut(Qt::Key_F5);
}

void MainWindow::createGridMenu()
{
    GridMenu = new QMenu(this);
    // Through the menu's actions, so that nothing here runs while a check has them disabled.
    auto forward = [](QAction* action) {
        return [action] {
            if (action->isEnabled())
                action->trigger();
        };
    };
    GridRegist = GridMenu->addAction(QStringLiteral("登録"), this, forward(mnuFileUrlRegist));
    GridChange = GridMenu->addAction(QStringLiteral("修正"), this, forward(mnuFileUrlChange));
    GridDelete = GridMenu->addAction(QStringLiteral("削除"), this, forward(mnuFileUrlDelete));
    GridMenu->addSeparator();
    GridOpen = GridMenu->addAction(QStringLiteral("ブラウザで開く"), this, &MainWindow::openSelectedPage);
    GridCopy = GridMenu->addAction(QStringLiteral("URLをコピー"), this, &MainWindow::copySelectedAddresses);
    connect(StringGrid, &PageGrid::rowMenuRequested, this, &MainWindow::showGridMenu);
}

void MainWindow::showGridMenu(int row, const QPoint& globalPos)
{
    const bool entry = !table_.Cell(PageTable::Title, row).isEmpty();
    const bool address = entry && !table_.Cell(PageTable::Url, row).isEmpty();
    GridRegist->setEnabled(mnuFileUrlRegist->isEnabled());
    GridChange->setEnabled(entry && mnuFileUrlChange->isEnabled());
    GridDelete->setEnabled(entry && mnuFileUrlDelete->isEnabled());
    GridOpen->setEnabled(address);
    GridCopy->setEnabled(address);
    GridMenu->popup(globalPos);
}

void MainWindow::copySelectedAddresses()
{
    const QStringList addresses = StringGrid->selectedTexts(PageTable::Url);
    if (!addresses.isEmpty())
        QGuiApplication::clipboard()->setText(addresses.join(u'\n'));
}

void MainWindow::createControls()
{
    auto* client = new QWidget(this);
    setCentralWidget(client);

    Panel1 = panel(client, 0, 49);
    spRegist = speedButton(Panel1, 4, mnuFileUrlRegist, QStringLiteral("登録"), QStringLiteral("URL登録"),
                           ":/icons/regist.svg");
    spChange = speedButton(Panel1, 40, mnuFileUrlChange, QStringLiteral("修正"), QStringLiteral("URL修正"),
                           ":/icons/change.svg");
    SpeedButton2 = speedButton(Panel1, 84, mnuFileUrlDelete, QStringLiteral("削除"), QStringLiteral("URL削除"),
                               ":/icons/delete.svg");
    spModify = speedButton(Panel1, 128, mnuFileCheck, QStringLiteral("更新"), QStringLiteral("更新日時取得"),
                           ":/icons/check.svg");

    Panel2 = panel(client, 49, 361);
    Label1 = new QLabel(QStringLiteral("ホームページ更新日時取得プログラム"), Panel2);
    Label1->setGeometry(120, 16, 358, 21);
    Label1->setFont(styledFont(21, true, true));
    Label1->setStyleSheet(QStringLiteral("color: red;"));

    StringGrid = new PageGrid(Panel2);
    StringGrid->setGeometry(16, 48, 577, 281);
    StringGrid->setModel(&table_);
    StringGrid->verticalHeader()->hide(); // no fixed column
    StringGrid->verticalHeader()->setMinimumSectionSize(kRowHeight);
    StringGrid->verticalHeader()->setDefaultSectionSize(kRowHeight);
    StringGrid->verticalHeader()->setSectionResizeMode(QHeaderView::Fixed);
    QHeaderView* header = StringGrid->horizontalHeader();
    header->setSectionResizeMode(QHeaderView::Fixed);
    header->setSectionsClickable(false);
    header->setHighlightSections(false);
    header->setDefaultAlignment(Qt::AlignLeft | Qt::AlignVCenter);
    StringGrid->setShowGrid(true);
    StringGrid->setWordWrap(false);
    // Long titles and addresses are cut rather than elided to "...": the tip shows them whole.
    StringGrid->setTextElideMode(Qt::ElideNone);
    StringGrid->setStyleSheet(QStringLiteral("QTableView::item { padding: 0px 1px; }"));
    // The widths were made for ＭＳ Ｐゴシック. In a wider font the mark and the 20-character time
    // still show whole: their columns widen, and the title column gives up the room.
    QList<QStringList> alwaysWhole(PageTable::kColumns);
    alwaysWhole[PageTable::Mark] = QStringList{QStringLiteral("Update!")};
    alwaysWhole[PageTable::Updated] = WidestUpdateTimes();
    StringGrid->setColumnPlan(kColumnWidths, alwaysWhole, PageTable::Title, kRowHeight);
    StringGrid->setSelectionBehavior(QAbstractItemView::SelectRows);
    StringGrid->setSelectionMode(QAbstractItemView::ContiguousSelection);
    StringGrid->setEditTriggers(QAbstractItemView::NoEditTriggers);
    StringGrid->setTabKeyNavigation(false);
    StringGrid->selectRow(0);
    connect(StringGrid, &PageGrid::gridDoubleClicked, this, &MainWindow::openSelectedPage);
    connect(StringGrid, &PageGrid::openRequested, this, &MainWindow::openSelectedPage);
    connect(StringGrid, &PageGrid::copyRequested, this, &MainWindow::copySelectedAddresses);

    Panel3 = panel(client, kBottomPanelTop, kBottomPanelHeight);
    chkUpdate = new QCheckBox(QStringLiteral("更新日時をﾌｧｲﾙに出力する"), Panel3);
    chkUpdate->setGeometry(16, 12, 169, 17);
    connect(chkUpdate, &QCheckBox::clicked, this, &MainWindow::reportToggled);
    Label2 = new QLabel(QStringLiteral("ﾎｰﾑﾍﾟｰｼﾞ更新ﾁｪｯｸ出力先："), Panel3);
    Label2->move(16, 41);
    Label2->setFont(styledFont(15, true));
    Label2->adjustSize();
    edtOutput = new QLineEdit(Panel3);
    edtOutput->setGeometry(216, 40, 321, 20);
    edtOutput->setReadOnly(true);
    btnSansyo = new QPushButton(QStringLiteral("参照"), Panel3);
    btnSansyo->setGeometry(552, 40, 41, 20);
    connect(btnSansyo, &QPushButton::clicked, this, &MainWindow::browseForReport);
    // Shown only while a check runs, in the free space right of the check box.
    lblProgress = new QLabel(Panel3);
    lblProgress->setGeometry(216, 12, 377, 17);
    lblProgress->setAlignment(Qt::AlignRight | Qt::AlignVCenter);
    lblProgress->hide();

    // Top panel to bottom; the speed buttons take no focus.
    setTabOrder(StringGrid, edtOutput);
    setTabOrder(edtOutput, btnSansyo);
    setTabOrder(btnSansyo, chkUpdate);
    setTabOrder(chkUpdate, StringGrid);
}

StartOutcome MainWindow::start(bool silentSwitch)
{
    Silent = false;
    const QStringList captions = {QStringLiteral("更新"), QStringLiteral("ﾎｰﾑﾍﾟｰｼﾞﾀｲﾄﾙ"),
                                  QStringLiteral("更新日時"), QStringLiteral("URL"),
                                  QStringLiteral("更新ページURL")};
    for (int c = 0; c < PageTable::kColumns; ++c)
        table_.SetCell(c, 0, captions[c]);

    const ProgramFiles files = ProgramFilesOf(executablePath_);
    ListPath = files.listPath;
    IniPath = files.iniPath;

    if (!QFileInfo::exists(IniPath)) {
        chkUpdate->setChecked(false);
        setOutputControlsEnabled(false);
        return {};
    }

    const bool loaded = runCommand([this, silentSwitch] {
        const StoredSettings stored = ReadStoredSettings(IniPath);
        // The path first: a CHECKED that is no number must not cost it at the next save.
        edtOutput->setText(stored.path);
        heldBackLinesTold_ = stored.heldBackLinesTold;
        chkUpdate->setChecked(CheckedOn(stored.checked));
        HTTP.setMaxTransfers(ReadTransfers(IniPath, HttpClient::kDefaultMaxTransfers));
        const QByteArray list = readWholeFile(ListPath);
        table_.LoadListBytes(list, ListPath);
        listOnDisk_.remember(list);
        if (!silentSwitch)
            tellAboutHeldBackLines(); // an unattended run has nobody to tell, and the lines are kept
    });
    // The path field and its button follow the check box, also when the settings were not all read.
    setOutputControlsEnabled(chkUpdate->isChecked());
    if (!loaded)
        return {!silentSwitch, 1};

    if (!silentSwitch)
        return {};
    Silent = true;
    checkUpdates();
    return {false, 0, true};
}

void MainWindow::tellAboutHeldBackLines()
{
    const QStringList& lines = table_.heldBackLines();
    // Told once for the same lines: again only when their number changed since the last save.
    if (lines.isEmpty() || lines.size() == heldBackLinesTold_)
        return;
    const int titleless = table_.heldBackTitleless();
    const int overflow = static_cast<int>(lines.size()) - titleless;
    QStringList parts;
    if (titleless > 0)
        parts << QStringLiteral("ﾀｲﾄﾙのない行 %1 行").arg(titleless);
    if (overflow > 0)
        parts << QStringLiteral("%1 件を超える %2 行").arg(PageTable::kEntryRows).arg(overflow);
    messages_.information(QStringLiteral("ﾘｽﾄﾌｧｲﾙ %1 の %2 は一覧に表示できません。"
                                         "これらの行は消さずに、保存のたびにﾘｽﾄの最後へ書き戻します")
                              .arg(QDir::toNativeSeparators(ListPath), parts.join(QStringLiteral("と"))));
}

void MainWindow::fitToFont()
{
    if (Panel3 == nullptr)
        return; // the window's own font is set before its controls exist
    // Each row of controls keeps its original centre line while it fits the panel.
    const int checkHeight = CheckBoxHeight(*chkUpdate, 17);
    const int checkTop = std::max(2, 12 - (checkHeight - 17) / 2);
    const int lineHeight = std::max(FieldHeight(*edtOutput, 20), ButtonHeight(*btnSansyo, 20));
    const int lineTop = std::max(40 - (lineHeight - 20) / 2, checkTop + checkHeight + 2);
    chkUpdate->setGeometry(16, checkTop, 169, checkHeight);
    edtOutput->setGeometry(216, lineTop, 321, lineHeight);
    btnSansyo->setGeometry(552, lineTop, 41, lineHeight);
    const int labelHeight = LabelHeight(*Label2, Label2->sizeHint().height());
    Label2->move(16, labelHeight <= lineHeight ? lineTop + 1 : lineTop - (labelHeight - lineHeight) / 2);

    // The panel grows only when the path row would reach its frame.
    const int panelHeight = std::max(kBottomPanelHeight, lineTop + lineHeight + 4);
    Panel3->resize(kClientWidth, panelHeight);
    centralWidget()->setFixedSize(kClientWidth, kBottomPanelTop + panelHeight);
    setFixedSize(kClientWidth, kBottomPanelTop + panelHeight + menuBar()->sizeHint().height());
}

void MainWindow::changeEvent(QEvent* event)
{
    QMainWindow::changeEvent(event);
    if (event->type() == QEvent::FontChange || event->type() == QEvent::StyleChange)
        fitToFont();
}

void MainWindow::setOutputControlsEnabled(bool on)
{
    edtOutput->setEnabled(on);
    btnSansyo->setEnabled(on);
}

bool MainWindow::runCommand(const std::function<void()>& command)
{
    try {
        command();
        return true;
    } catch (const Cancelled&) {
        return false; // the user asked for it: no error box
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
    const QString kept = MoveAside(ListPath);
    const QString list = QDir::toNativeSeparators(ListPath);
    const QString aside = QDir::toNativeSeparators(kept);
    messages_.information(
        loaded ? QStringLiteral("ﾘｽﾄﾌｧｲﾙ %1 は読み込んだ後にほかで書き換えられていたため、%2 に退避しました")
                     .arg(list, aside)
               : QStringLiteral("読み込んでいないﾘｽﾄﾌｧｲﾙ %1 を %2 に退避しました").arg(list, aside));
}

void MainWindow::saveFiles()
{
    try {
        // Lines the table could not show were told about at start-up, if the list was loaded at all.
        const int heldBack =
            listOnDisk_.known() ? static_cast<int>(table_.heldBackLines().size()) : heldBackLinesTold_;
        WriteSettings(IniPath, {edtOutput->text(), chkUpdate->isChecked()}, heldBack);
        // A list file the window never loaded stays exactly as it is while there is nothing new to write.
        const bool untouched =
            !listOnDisk_.known() && QFileInfo::exists(ListPath) && table_.listFileBytes().isEmpty();
        if (!untouched) {
            if (!listOnDisk_.safeToReplace(ListPath))
                keepUnseenList();
            table_.SaveList(ListPath);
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
        messages_.question(
            QStringLiteral("設定ﾌｧｲﾙまたはﾘｽﾄﾌｧｲﾙを保存できませんでした。保存せずに終了しますか？\n"
                           "「いいえ」を選ぶと、もう一度保存を試みます"),
            QStringLiteral("確認"), false))
        return true;
    return runCommand([this] { saveFiles(); });
}

void MainWindow::showEvent(QShowEvent* event)
{
    if (!centred_ && screen()) {
        move(screen()->availableGeometry().center() - frameGeometry().center() + pos());
        centred_ = true;
    }
    QMainWindow::showEvent(event);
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
    setOutputControlsEnabled(chkUpdate->isChecked());
}

void MainWindow::browseForReport()
{
    if (const auto chosen = SaveDialog1.execute(this, edtOutput->text()))
        edtOutput->setText(*chosen);
}

void MainWindow::openSelectedPage()
{
    const int r = StringGrid->selectedRow();
    if (table_.Cell(PageTable::Title, r).isEmpty() || table_.Cell(PageTable::Url, r).isEmpty())
        return;
    openAddress(table_.Cell(PageTable::Url, r));
}

void MainWindow::openAddress(const QString& address)
{
    // The desktop runs programs and opens files as readily as web pages, and a list file may come
    // from someone else: anything but a web page needs the user's word, No being the default.
    if (!IsWebAddress(address) &&
        !messages_.question(QStringLiteral("「%1」はWebﾍﾟｰｼﾞ (http, https) のｱﾄﾞﾚｽではありません。\n"
                                           "ﾌｧｲﾙやﾌﾟﾛｸﾞﾗﾑが開かれることがあります。開きますか？")
                                .arg(address),
                            QStringLiteral("確認"), false))
        return;
    openUrl_(address);
}

} // namespace koushin
