#pragma once

#include "app/ListOnDisk.h"
#include "app/ProgramFiles.h"
#include "app/UnattendedLock.h"
#include "app/WindowSettings.h"
#include "check/HttpClient.h"
#include "check/UpdateCheck.h"
#include "core/Messages.h"
#include "pages/PageTable.h"
#include "ui/SaveDialog.h"

#include <QMainWindow>
#include <QTimer>

#include <functional>
#include <memory>
#include <optional>

class QAction;
class QCheckBox;
class QFrame;
class QLabel;
class QLineEdit;
class QMenu;
class QProgressBar;
class QPushButton;
class QScreen;
class QToolButton;

namespace koushin {

class ChangesView;
class PageGrid;
class PageDialog;

// The main window. It owns all the state of a run: the page table, the output settings, the HTTP
// client and the file paths.
class MainWindow : public QMainWindow {
    Q_OBJECT

public:
    // `executablePath` decides where the settings and list files lie. Reads the files before it returns.
    MainWindow(Messages& messages, const QString& executablePath, QWidget* parent = nullptr);
    ~MainWindow() override;

    // Writes the settings file, then the list file. Throws Error.
    void saveFiles();
    // Starts the update check and returns at once; the run goes on in the event loop and ends with
    // checkFinished, after its box (if any) was shown; a box for a window that is not active waits
    // until the user comes back to it. Does nothing while a run is under way.
    void checkUpdates();
    // Stops the check under way, keeping what it found so far; nothing without one.
    void stopCheck();
    const UpdateCheckResult& lastCheck() const { return lastCheck_; }

    // The commands of the menu, the toolbar, the row menu and the keys.
    void registerPage();
    void changePage();
    void deletePage();
    void quit();
    void reportToggled();
    void browseForReport();
    void openSelectedPage();
    // Shows only the updated rows, or all of them again.
    void setUpdatedOnly(bool on);
    // Opens every page marked "Update!", asking first when there are many.
    void openUpdatedPages();
    // The find bar under the grid: opening it puts the cursor in its field; closing it shows every
    // row again.
    void openFind();
    void closeFind();
    // What changed in the page of `row` since its version before, in a window of its own; only for a
    // row marked "Update!".
    void showChanges(int row);

    // Opens an address with the desktop's default handler, false when the desktop says it could not;
    // tests replace it.
    void setUrlOpener(std::function<bool(const QString&)> opener) { openUrl_ = std::move(opener); }
    // Asks the desktop to draw the user's eye to the window (QApplication::alert); tests replace it.
    void setAttentionRequest(std::function<void()> request) { askForAttention_ = std::move(request); }
    // How the window stands now, as the settings file keeps it.
    WindowSettings windowSettings() const;

    PageTable& table() { return table_; }
    HttpClient& http() { return http_; }
    // Where the settings, the list and the lock of this window lie.
    const ProgramFiles& files() const { return files_; }
    bool checking() const { return checking_; }
    const PageMemory& pageMemory() const { return pages_; }

Q_SIGNALS:
    void checkFinished(const koushin::UpdateCheckResult& result);

public:
    // The controls, public so that tests can drive them.
    QMenu* fileMenu = nullptr;
    QMenu* viewMenu = nullptr;
    QAction* updatedOnlyAction = nullptr;
    QAction* openUpdatedAction = nullptr;
    QAction* findAction = nullptr;    // Ctrl+F
    QAction* changesAction = nullptr; // Ctrl+D: what changed in the selected row's page
    QAction* registerAction = nullptr;
    QAction* changeAction = nullptr;
    QAction* deleteAction = nullptr;
    QAction* checkAction = nullptr;
    QAction* keepGoingAction = nullptr; // checkable: a check passes over the pages it cannot fetch
    QAction* quitAction = nullptr;
    QMenu* helpMenu = nullptr;
    QAction* aboutAction = nullptr;
    QFrame* toolBarPanel = nullptr;
    QFrame* gridPanel = nullptr;
    QFrame* reportPanel = nullptr;
    QToolButton* registerButton = nullptr;
    QToolButton* changeButton = nullptr;
    QToolButton* deleteButton = nullptr;
    QToolButton* checkButton = nullptr;
    QLabel* headingLabel = nullptr;
    PageGrid* pageGrid = nullptr;
    // Under the grid while a find is open: the grid shows only the pages its field's text is in.
    QWidget* findBar = nullptr;
    QLineEdit* findEdit = nullptr;
    QLabel* findCountLabel = nullptr;
    QToolButton* findCloseButton = nullptr;
    QCheckBox* reportCheckBox = nullptr;
    QLabel* reportPathLabel = nullptr;
    QLineEdit* reportPathEdit = nullptr;
    QPushButton* browseButton = nullptr;
    // In the status bar, where assistive tools announce it.
    QLabel* statusLabel = nullptr;
    // Shown beside it only while a check runs.
    QProgressBar* progressBar = nullptr;
    QPushButton* stopButton = nullptr;
    QAction* stopAction = nullptr; // Escape
    // The grid's right-click menu; its commands act on the row clicked.
    QMenu* rowMenu = nullptr;
    QAction* rowRegisterAction = nullptr;
    QAction* rowChangeAction = nullptr;
    QAction* rowDeleteAction = nullptr;
    QAction* rowOpenAction = nullptr;
    QAction* rowCopyAction = nullptr;
    QAction* rowChangesAction = nullptr;
    QAction* rowFailureAction = nullptr; // why the row's page failed, when it did
    SaveDialog reportDialog;
    PageDialog* pageDialog = nullptr;
    ChangesView* changesView = nullptr; // made when first shown

protected:
    void closeEvent(QCloseEvent* event) override;
    void showEvent(QShowEvent* event) override;
    void changeEvent(QEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;
    void moveEvent(QMoveEvent* event) override;
    bool event(QEvent* event) override;
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    void createControls();
    void createMenu();
    void createViewMenu();
    void createGridMenu();
    void createFindBar();
    void showFindCount();
    // The heading, the grid and the find bar in the grid's panel, `width` wide. A window lower than
    // its first size (a short screen) moves the heading up beside the toolbar buttons and keeps the
    // bands around the grid narrow: the room goes to the rows.
    void layOutGridPanel(int width);
    void createStatusBar();
    // Makes the bottom panel's controls as tall as the fonts and the style need, and the window's
    // first size taller only if they cannot fit the original panel.
    void fitToFont();
    // Places the controls for the window's size: the first size has the original layout; what the
    // window gains goes to the grid (its width to the address columns), the bottom panel staying at the bottom.
    void layOut();
    // At the first show: the window inside the screen, centred unless it comes back where it was.
    void placeOnScreen();
    // Makes the window fit the free part of `screen`, centred there or moved only as far as it must.
    void fitIntoScreen(QScreen& screen, bool centre);
    // The window never smaller than its first size, unless the screen is smaller still.
    void applyMinimumSizes();
    void applyWindowSettings(const WindowSettings& settings);
    // Whether the window differs from how it first opened (size, place, columns).
    bool windowChanged(const WindowSettings& now) const;
    // Saved soon, as every change is, once the window differs from how it opened.
    void saveWindowSoon();
    void updateCommandStates();
    // The pages 削除 acts on: the highlighted ones, else the selected row's.
    QList<int> pagesToDelete() const;
    // Selects `row` alone and brings it into view, with the filter off and the find closed when they
    // would hide it.
    void showRow(int row);
    void showGridMenu(int row, const QPoint& globalPos);
    // Copies the addresses of the highlighted rows, one a line.
    void copySelectedAddresses();
    // Says in a box, whole, why the row the grid menu was opened on failed in the last check.
    void showFailureOfMenuRow();
    // Opens `address` in the desktop's handler; anything but a web page is opened only if the user
    // agrees. False when the desktop could not open it (the user has been told).
    bool openAddress(const QString& address);
    // The entry dialog's check when OK is pressed: the field whose text the list cannot take, after
    // telling the user why, or nullptr.
    QLineEdit* refusedField();
    // Reads the settings and the list; a failure is told and leaves the window usable.
    void start();
    bool mayClose();
    void setOutputControlsEnabled(bool on);
    void setCheckRunning(bool running);
    void showProgress(int done, int entries, int nextRow);
    void onCheckFinished(const UpdateCheckResult& result);
    void showCheckSummary(const UpdateCheckResult& result);
    // The box of a check that ended while the user was away, now that the window is active.
    void tellUntoldCheck();
    // The status line after a check, its counts taken from the list as it stands.
    void showCheckStatus();
    void setStatusText(const QString& text, bool announce = true);
    // The last check's marks and times, whichever ran it, and what the tips say of each row.
    void showLastCheck();
    // Writes what the checks learned; the error's text, or nothing.
    QString savePageMemory();
    // Lets unattended runs have the files again once what this check found is written.
    void releaseCheckLock();
    QString toolTipOf(int row, int column) const;
    // Why the last check could not get the page of `row`, when it could not.
    QString failureOf(int row) const;
    // Whether `row` is marked "Update!": what changed in it can be shown.
    bool hasChanges(int row) const;
    // A double click on a row's mark shows what changed, where there is something to show; else it
    // opens the page as anywhere else on the row.
    void markDoubleClicked(int row);
    // The first changed words of the page, for the tip of its mark.
    QString changesTipOf(const QString& address, const PageRecord& record) const;
    void tellAboutHeldBackLines();
    void keepUnseenList();
    // From the end of start-up on, every change is saved soon after it is made, so that a window that
    // goes away without a close (the display lost, the session killed) loses nothing.
    void saveChangesSoon();
    void saveChanges();
    // Runs one command, showing its error in the error box; returns false when it failed.
    bool runCommand(const std::function<void()>& command);

    Messages& messages_;
    PageTable table_;
    HttpClient http_;
    std::function<bool(const QString&)> openUrl_;
    std::function<void()> askForAttention_;
    // The end of a check that came while the user was in another window: told when they come back.
    std::optional<UpdateCheckResult> untoldCheck_;
    ListOnDisk listOnDisk_;
    int heldBackLinesTold_ = 0; // as the settings file had it at start-up
    bool saveFailed_ = false;   // the last save failed: the next close may end without one
    bool saving_ = false;
    QTimer saveTimer_;
    bool checking_ = false;
    std::unique_ptr<UpdateCheckRun> run_;
    // Held while a check runs, as an unattended run holds it: the two never overlap on these files.
    std::unique_ptr<UnattendedLock> checkLock_;
    UpdateCheckResult lastCheck_;
    int menuRow_ = 0; // the row the grid menu was last opened on
    // How the last check in this window ended, for the status line.
    struct CheckStatus {
        UpdateCheckResult::Kind kind = UpdateCheckResult::Kind::Completed;
        QString time;
        int stopRow = 1;             // the first row the check did not deal with
        bool stoppedAtRow = false;   // a failing row stopped it
        bool stopRowDeleted = false; // that row's page was deleted since: no row to name
    };
    std::optional<CheckStatus> checkStatus_;
    PageMemory pages_; // what the checks, the window's and the unattended ones, learned of the pages
    // The tips of the updated rows' marks, by update address, made once for what the memory holds (a
    // screen reader asks for every cell's tip, and a long page takes a while to compare); forgotten
    // whenever the memory changes.
    mutable QHash<QString, QString> changesTips_;
    int fullCheckDays_ = kDefaultFullAnswerDays; // FULLCHECKDAYS
    // The bottom panel's rows, as fitToFont placed them.
    struct BottomRows {
        int checkTop = 12, checkHeight = 17, lineTop = 40, lineHeight = 20, labelTop = 41, panelHeight = 77;
    } bottom_;
    QSize firstClientSize_;
    QSize screenRoom_;               // the free part of the screen inside the window's frame, once known
    QSize openedSize_;               // the window's size when it first opened
    std::optional<QPoint> placedAt_; // where it stood when first active, once the desktop had placed it
    bool placed_ = false;
    bool positionRestored_ = false;
    bool windowSettingsKept_ = false; // the settings file has section "Window": it is kept up to date
    ProgramFiles files_;
};

} // namespace koushin
