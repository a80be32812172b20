#pragma once

#include "app/ListOnDisk.h"
#include "app/ProgramFiles.h"
#include "app/Settings.h"
#include "app/WindowSettings.h"
#include "check/HttpClient.h"
#include "check/UpdateCheck.h"
#include "core/Messages.h"
#include "exchange/CandidatePage.h"
#include "pages/PageTable.h"
#include "ui/MainWindowControls.h"
#include "ui/SaveDialog.h"

#include <QMainWindow>
#include <QTimer>

#include <functional>
#include <memory>
#include <optional>

namespace koushin {

class ChangesView;
class CheckController;
class ListCommands;
class ListExchange;
class PageMemory;
class WindowPlacement;

// The main window. It owns all the state of a run: the page table, the output settings, the HTTP
// client and the file paths; it makes the controls and wires them to its parts: the update check,
// the list commands and the window's placement. Its controls carry object names, by which tests find
// them.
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
    const UpdateCheckResult& lastCheck() const;

    // Shows only the updated rows, or all of them again.
    void setUpdatedOnly(bool on);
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
    // Shows the pages an import, a drop or a paste offers and returns the ones picked; tests replace it.
    void setPagePreview(
        std::function<std::optional<QList<CandidatePage>>(const QList<CandidatePage>&, const QString&)> preview);
    // Asks the desktop to draw the user's eye to the window (QApplication::alert); tests replace it.
    void setAttentionRequest(std::function<void()> request);
    // The list in and out: import through the same preview as a drop or a paste, export.
    ListExchange& listExchange() { return *exchange_; }
    // The output path's save dialog; tests answer it.
    SaveDialog& reportDialog() { return reportDialog_; }
    // How the window stands now, as the settings file keeps it.
    WindowSettings windowSettings() const;

    PageTable& table() { return table_; }
    HttpClient& http() { return http_; }
    // Where the settings, the list and the lock of this window lie.
    const ProgramFiles& files() const { return files_; }
    bool checking() const;
    const PageMemory& pageMemory() const;

Q_SIGNALS:
    void checkFinished(const koushin::UpdateCheckResult& result);

protected:
    void closeEvent(QCloseEvent* event) override;
    void showEvent(QShowEvent* event) override;
    void changeEvent(QEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;
    void moveEvent(QMoveEvent* event) override;
    bool event(QEvent* event) override;
    // Links dropped on the window: their pages offered to the list.
    void dragEnterEvent(QDragEnterEvent* event) override;
    void dragMoveEvent(QDragMoveEvent* event) override;
    void dropEvent(QDropEvent* event) override;

private:
    void createControls();
    void createMenu();
    void createViewMenu();
    void createEditMenu();
    void createGridMenu();
    void createFindBar();
    void showFindCount();
    void quit();
    void reportToggled();
    void browseForReport();
    void openSelectedPage();
    // Opens every page marked "Update!", asking first when there are many.
    void openUpdatedPages();
    void updateCommandStates();
    void showGridMenu(int row, const QPoint& globalPos);
    // Copies the addresses of the highlighted rows, one a line.
    void copySelectedAddresses();
    // Says in a box, whole, why the page of `row` failed in the last check.
    void showFailureOf(int row);
    // Opens `address` in the desktop's handler; anything but a web page is opened only if the user
    // agrees. False when the desktop could not open it (the user has been told).
    bool openAddress(const QString& address);
    // Whether `row` is marked "Update!": what changed in it can be shown.
    bool hasChanges(int row) const;
    // A double click on a row's mark shows what changed, where there is something to show; else it
    // opens the page as anywhere else on the row.
    void markDoubleClicked(int row);
    // Reads the settings and the list; a failure is told and leaves the window usable.
    void start();
    bool mayClose();
    void setOutputControlsEnabled(bool on);
    void tellAboutHeldBackLines();
    void keepUnseenList();
    // From the end of start-up on, every change is saved soon after it is made, so that a window that
    // goes away without a close (the display lost, the session killed) loses nothing.
    void saveChangesSoon();
    void saveSoon();
    void saveChanges();
    // The save a change has armed, made now and told nothing: the timer's save tries again, and tells.
    void savePendingChanges();
    // Runs one command, showing its error in the error box; returns false when it failed.
    bool runCommand(const std::function<void()>& command);

    Messages& messages_;
    MainWindowControls ui_;
    SaveDialog reportDialog_;
    ChangesView* changesView_ = nullptr; // made when first shown
    PageTable table_;
    HttpClient http_;
    std::function<bool(const QString&)> openUrl_;
    ListOnDisk listOnDisk_;
    int heldBackLinesTold_ = 0; // as the settings file had it at start-up
    bool saveFailed_ = false;   // the last save failed: the next close may end without one
    bool saving_ = false;
    std::optional<Settings> writtenSettings_; // what this window last wrote to the settings file
    QTimer saveTimer_;
    int menuRow_ = 0; // the row the grid menu was last opened on
    ProgramFiles files_;
    std::unique_ptr<CheckController> check_;
    std::unique_ptr<WindowPlacement> placement_;
    std::unique_ptr<ListCommands> commands_;
    ListExchange* exchange_ = nullptr;
};

} // namespace koushin
