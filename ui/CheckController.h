#pragma once

#include "app/ProgramFiles.h"
#include "app/UnattendedLock.h"
#include "check/PageMemory.h"
#include "check/UpdateCheck.h"
#include "core/Messages.h"
#include "ui/RowTips.h"

#include <QElapsedTimer>
#include <QObject>
#include <QTimer>

#include <functional>
#include <memory>
#include <optional>

class QAction;
class QLabel;
class QMainWindow;
class QProgressBar;
class QPushButton;

namespace koushin {

class HttpClient;
class PageTable;
struct MainWindowControls;

// The window's update check: the run and the lock it holds, what the checks learned of the pages
// (the memory, its tips), and the status bar that tells how the run goes and how it ended.
class CheckController : public QObject {
    Q_OBJECT

public:
    // The window's controls are read when a check starts and when one ends.
    CheckController(QMainWindow& window, const MainWindowControls& controls, Messages& messages, PageTable& table,
                    HttpClient& http, const ProgramFiles& files);
    ~CheckController() override;

    // The status line, the progress bar and the stop button, in the window's status bar.
    void createStatusBar();
    // Asks the desktop to draw the user's eye to the window; tests replace it.
    void setAttentionRequest(std::function<void()> request) { askForAttention_ = std::move(request); }
    // Writes the list and the settings if a change waits to be saved, telling nothing.
    void setPendingSave(std::function<void()> save) { savePending_ = std::move(save); }
    void setFullCheckDays(int days) { fullCheckDays_ = days; }

    // Starts the check and returns at once; see MainWindow::checkUpdates.
    void start();
    // Stops the check under way, keeping what it found so far; nothing without one.
    void stop();
    bool checking() const { return checking_; }
    const UpdateCheckResult& lastCheck() const { return lastCheck_; }
    const PageMemory& memory() const { return pages_; }

    // At start-up, once the list is read: the last check's marks and times, whichever ran it, and
    // what the tips say of each row.
    void showLastCheck();
    // Why the last check could not get the page of `row`, when it could not.
    QString failureOf(int row) const;
    // The rows about to be deleted, for the row the status line says the last check stopped at.
    void rowsDeleted(const QList<int>& rows);
    // Pages put back by an undone delete, in their rows now, ascending.
    void rowsPutBack(const QList<int>& rows);
    // The box of a check that ended while the user was away, once the window is active.
    void tellUntoldCheck();

Q_SIGNALS:
    void runningChanged(bool running);
    // The row a check stopped at is to be shown, also where the filter or the find hides it.
    void rowToShow(int row);
    void finished(const koushin::UpdateCheckResult& result);

private:
    void setRunning(bool running);
    void showProgress(int done, int entries, int nextRow);
    void onFinished(const UpdateCheckResult& result);
    void showSummary(const UpdateCheckResult& result, const QString& endedAt);
    // The row a check stopped at is marked as failed, with its reason, like a row passed over.
    void markStopRow(const UpdateCheckResult& result, const QString& endedAt);
    // The rows a stopped check did not reach: their marks shown as an earlier check's.
    void markUnreachedRows(const UpdateCheckResult& result);
    void setStaleFrom(int row);
    // The current row, once a check is over, one the user sees: the row it stopped at while the grid
    // still followed the check, else the user's own.
    void showCurrentRow(const UpdateCheckResult& result);
    // The status line after a check, its counts taken from the list as it stands.
    void showStatus();
    // The count so far, in the status line and the progress bar, for assistive tools too; no more
    // often than a screen reader can say it.
    void announceProgress();
    void setStatusText(const QString& text);
    // Writes what the checks learned; the error's text, or nothing.
    QString saveMemory();
    // Lets unattended runs have the files again once what this check found is written.
    void releaseLock();

    QMainWindow& window_;
    const MainWindowControls& controls_;
    Messages& messages_;
    PageTable& table_;
    HttpClient& http_;
    const ProgramFiles& files_;
    std::function<void()> askForAttention_;
    std::function<void()> savePending_;
    int fullCheckDays_ = kDefaultFullAnswerDays; // FULLCHECKDAYS
    // In the status bar, where assistive tools announce it.
    QLabel* statusLabel_ = nullptr;
    // Shown beside it only while a check runs.
    QProgressBar* progressBar_ = nullptr;
    QPushButton* stopButton_ = nullptr;
    QAction* stopAction_ = nullptr; // Escape
    struct Progress {
        int done = 0;
        int entries = 0;
    } progress_;
    QElapsedTimer announced_; // since the progress was last told
    QTimer announceTimer_;    // tells the count that came too soon after the last
    bool checking_ = false;
    std::unique_ptr<UpdateCheckRun> run_;
    // Held while a check runs, as an unattended run holds it: the two never overlap on these files.
    std::unique_ptr<UnattendedLock> lock_;
    UpdateCheckResult lastCheck_;
    // The end of a check that came while the user was in another window: told when they come back.
    std::optional<UpdateCheckResult> untoldCheck_;
    // How the last check in this window ended, for the status line.
    struct Status {
        UpdateCheckResult::Kind kind = UpdateCheckResult::Kind::Completed;
        QString time;
        int stopRow = 1;             // the first row the check did not deal with
        bool stoppedAtRow = false;   // a failing row stopped it
        bool stopRowDeleted = false; // that row's page was deleted since: no row to name
    };
    std::optional<Status> status_;
    PageMemory pages_;  // what the checks, the window's and the unattended ones, learned of the pages
    int staleFrom_ = 0; // the first row the last check did not reach, when it stopped
    RowTips tips_;
};

} // namespace koushin
