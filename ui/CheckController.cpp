#include "ui/CheckController.h"

#include "check/ChangeSignal.h"
#include "check/HttpClient.h"
#include "pages/PageTable.h"
#include "ui/MainWindowControls.h"
#include "ui/PageGrid.h"
#include "ui/ShownPages.h"

#include <QAction>
#include <QCheckBox>
#include <QLabel>
#include <QLineEdit>
#include <QMainWindow>
#include <QProgressBar>
#include <QPushButton>
#include <QSet>
#include <QStatusBar>

#include <algorithm>
#include <chrono>

namespace koushin {

namespace {

// A check's progress is told at most twice a second: a screen reader that read out every page would
// still be reading long after the check.
constexpr qint64 kAnnounceIntervalMs = 500;

} // namespace

CheckController::CheckController(QMainWindow& window, const MainWindowControls& controls, Messages& messages,
                                 PageTable& table, HttpClient& http, const ProgramFiles& files)
    : window_(window), controls_(controls), messages_(messages), table_(table), http_(http), files_(files),
      tips_(table, pages_)
{
    announceTimer_.setSingleShot(true);
    connect(&announceTimer_, &QTimer::timeout, this, &CheckController::announceProgress);
}

CheckController::~CheckController() = default;

void CheckController::createStatusBar()
{
    // The status line in the status bar, whose name follows it (setStatusText): what screen readers announce.
    statusLabel_ = new QLabel(&window_);
    statusLabel_->setObjectName(QStringLiteral("statusLabel"));
    window_.statusBar()->addWidget(statusLabel_, 1);
    progressBar_ = new QProgressBar(&window_);
    progressBar_->setObjectName(QStringLiteral("progressBar"));
    progressBar_->setAccessibleName(QStringLiteral("取得したﾍﾟｰｼﾞ"));
    progressBar_->setFixedWidth(160);
    // The count is the status line's: once is enough, and the bar's own text is lost under its fill.
    progressBar_->setTextVisible(false);
    progressBar_->hide();
    window_.statusBar()->addPermanentWidget(progressBar_);
    stopButton_ = new QPushButton(QStringLiteral("中止"), &window_);
    stopButton_->setObjectName(QStringLiteral("stopButton"));
    stopButton_->setFocusPolicy(Qt::NoFocus); // the focus stays on the list; Escape does the same
    stopButton_->hide();
    connect(stopButton_, &QPushButton::clicked, this, &CheckController::stop);
    window_.statusBar()->addPermanentWidget(stopButton_);
    stopAction_ = new QAction(QStringLiteral("中止"), &window_);
    stopAction_->setObjectName(QStringLiteral("stopAction"));
    stopAction_->setShortcut(Qt::Key_Escape);
    stopAction_->setEnabled(false);
    connect(stopAction_, &QAction::triggered, this, &CheckController::stop);
    window_.addAction(stopAction_);
    // The status line's counts follow every change of the list, a delete's at once.
    connect(&table_, &QAbstractItemModel::dataChanged, this, &CheckController::showStatus);
}

void CheckController::start()
{
    if (checking_)
        return; // one run at a time
    // Not while `koushin /s` checks these files: both would find, and record, the same changes. Where
    // no lock can be had at all the check goes on, as the unattended run's does.
    auto lock = std::make_unique<UnattendedLock>(files_.unattendedLockPath, files_.own());
    switch (lock->take(std::chrono::milliseconds(0))) {
    case UnattendedLock::Result::Taken:
        lock_ = std::move(lock);
        break;
    case UnattendedLock::Result::Busy:
        messages_.information(
            QStringLiteral("自動の更新ﾁｪｯｸ (koushin /s) が実行中です。終わってから、もう一度お試しください"));
        return;
    case UnattendedLock::Result::Unavailable:
        break;
    }
    // What unattended runs learned since the window opened: this check goes on from there, so that
    // it does not find again as new what they told already.
    if (lock_) {
        if (PageMemory now = PageMemory::load(files_.pagesPath); !now.isEmpty()) {
            pages_ = std::move(now);
            tips_.forget();
        }
    }
    untoldCheck_.reset(); // this run's end is the news now
    setStaleFrom(0);
    setRunning(true);
    run_ = std::make_unique<UpdateCheckRun>(UpdateCheckContext{
        table_,
        http_,
        [this] { return controls_.reportCheckBox->isChecked(); },
        [this] { return controls_.reportPathEdit->text(); },
        files_.filesDir,
        files_.own(),
        controls_.keepGoingAction->isChecked(),
        &pages_,
        {},
        fullCheckDays_,
    });
    connect(run_.get(), &UpdateCheckRun::progress, this, &CheckController::showProgress);
    connect(run_.get(), &UpdateCheckRun::finished, this, &CheckController::onFinished);
    run_->start();
}

void CheckController::stop()
{
    if (checking_ && run_)
        run_->cancel(); // finishes at once, through onFinished
}

void CheckController::onFinished(const UpdateCheckResult& result)
{
    // The run object is still emitting: let it go once control is back in the event loop.
    run_.release()->deleteLater();
    lastCheck_ = result;
    tips_.forget();
    // In the rows' own time form, Japan time, as the memory keeps it for the next start.
    const QString endedAt = QString::fromStdString(DisplayTimeOf(std::chrono::system_clock::now()));
    const bool stoppedAtRow = result.kind == UpdateCheckResult::Kind::Failed && result.failedRow > 0;
    if (stoppedAtRow)
        markStopRow(result, endedAt);
    markUnreachedRows(result);
    QString memoryError;
    if (result.applied > 0 || stoppedAtRow) {
        pages_.lastCheck = endedAt;
        pages_.lastCheckUnattended = false;
        memoryError = saveMemory();
    }
    releaseLock(); // before any box, which may wait for the user a long time
    if (!memoryError.isEmpty())
        messages_.error(memoryError);
    // Idle first, so the window is usable while the last box is up.
    setRunning(false);
    showSummary(result, endedAt);
    showCurrentRow(result);
    // A box would take the focus from the program the user is in: it waits for them, and the desktop
    // is asked to draw their eye to the window instead. A stopped check has nothing to tell.
    if (window_.isVisible() && !window_.isActiveWindow() && result.kind != UpdateCheckResult::Kind::Cancelled) {
        untoldCheck_ = result;
        askForAttention_();
    } else {
        TellCheckResult(messages_, result, false);
    }
    Q_EMIT finished(result);
}

void CheckController::markStopRow(const UpdateCheckResult& result, const QString& endedAt)
{
    const int row = result.failedRow;
    PageRecord& record = pages_.record(table_.Cell(PageTable::UpdateUrl, row));
    record.mark = kErrorMark;
    record.reason = result.failure;
    record.checked = endedAt;
    table_.SetCell(PageTable::Mark, row, kErrorMark);
}

void CheckController::markUnreachedRows(const UpdateCheckResult& result)
{
    int firstUnreached = 0;
    if (result.kind == UpdateCheckResult::Kind::Cancelled)
        firstUnreached = result.applied + 1;
    else if (result.kind == UpdateCheckResult::Kind::Failed && result.failedRow > 0)
        firstUnreached = result.failedRow + 1;
    setStaleFrom(firstUnreached <= result.entries ? firstUnreached : 0);
}

void CheckController::setStaleFrom(int row)
{
    staleFrom_ = row;
    tips_.setStaleFrom(row);
    controls_.pageGrid->shownPages().setStaleFrom(row);
}

void CheckController::showCurrentRow(const UpdateCheckResult& result)
{
    PageGrid& grid = *controls_.pageGrid;
    if (result.kind == UpdateCheckResult::Kind::Failed && result.failedRow > 0) {
        // The row the message names is shown, also when the filter or the find would hide it.
        Q_EMIT rowToShow(result.failedRow);
        return;
    }
    // A grid the user moved during the check stays where they put it.
    if (!grid.following())
        return;
    const int stopRow = result.applied + 1;
    if (result.kind == UpdateCheckResult::Kind::Cancelled && stopRow <= result.entries &&
        grid.indexOf(stopRow, PageTable::Title).isValid()) {
        grid.selectOnly(stopRow);
        grid.scrollToRow(stopRow);
        return;
    }
    grid.scrollToRow(grid.selectedRow());
}

void CheckController::releaseLock()
{
    if (!lock_)
        return;
    // The list first: the next unattended run takes the times in it for what the user has seen.
    if (savePending_)
        savePending_();
    lock_.reset();
}

void CheckController::tellUntoldCheck()
{
    if (!untoldCheck_ || !window_.isActiveWindow())
        return;
    const UpdateCheckResult result = *untoldCheck_;
    untoldCheck_.reset(); // once, however often the window is activated while the box is up
    TellCheckResult(messages_, result, false);
}

void CheckController::setRunning(bool running)
{
    checking_ = running;
    stopAction_->setEnabled(running);
    Q_EMIT runningChanged(running);
    progressBar_->setVisible(running);
    stopButton_->setVisible(running);
    announceTimer_.stop();
    announced_.invalidate();
    if (running) {
        progressBar_->setRange(0, 1);
        progressBar_->setValue(0);
        setStatusText({});
        controls_.pageGrid->startFollowing();
    }
}

void CheckController::showProgress(int done, int entries, int nextRow)
{
    tips_.forget(); // the rows up to `nextRow` have what this check found
    if (nextRow <= entries)
        controls_.pageGrid->follow(nextRow);
    progress_ = {done, entries};
    if (!announced_.isValid() || announced_.elapsed() >= kAnnounceIntervalMs)
        announceProgress();
    else if (!announceTimer_.isActive())
        announceTimer_.start(static_cast<int>(kAnnounceIntervalMs - announced_.elapsed()));
}

void CheckController::announceProgress()
{
    if (!checking_)
        return;
    announced_.start();
    const auto [done, entries] = progress_;
    // A range of 0 would make a busy bar of it.
    progressBar_->setRange(0, std::max(entries, 1));
    progressBar_->setValue(done); // which tells assistive tools the value
    setStatusText(QStringLiteral("取得中 %1 / %2 件").arg(done).arg(entries));
}

void CheckController::showSummary(const UpdateCheckResult& result, const QString& endedAt)
{
    if (result.kind == UpdateCheckResult::Kind::NoOutputPath) {
        status_.reset(); // nothing was checked; the box says why
        setStatusText({});
        return;
    }
    Status status;
    status.kind = result.kind;
    status.time = endedAt;
    status.stopRow = result.applied + 1;
    status.stoppedAtRow = result.kind == UpdateCheckResult::Kind::Failed && result.failedRow > 0;
    status_ = status;
    showStatus();
}

void CheckController::rowsDeleted(const QList<int>& rows)
{
    if (!status_)
        return;
    // The row where the last check stopped moves up with the pages above it; once its own page is
    // gone, the page that moves into its place is none the check stopped at.
    if (status_->stoppedAtRow && rows.contains(status_->stopRow))
        status_->stopRowDeleted = true;
    auto above = [&](int row) {
        return static_cast<int>(std::count_if(rows.begin(), rows.end(), [&](int r) { return r < row; }));
    };
    status_->stopRow -= above(status_->stopRow);
    if (staleFrom_ > 0)
        setStaleFrom(std::max(staleFrom_ - above(staleFrom_), 1));
    showStatus(); // told after the rows went, whose changes showed the line with the old row
}

void CheckController::rowsPutBack(const QList<int>& rows)
{
    if (!status_)
        return;
    int staleFrom = staleFrom_;
    for (const int r : rows) {
        // The page the check stopped at, back in its row; a page back in the row where the check
        // stopped was one of those before it (the first one not dealt with is told apart only there).
        if (status_->stopRowDeleted && r == status_->stopRow)
            status_->stopRowDeleted = false;
        else if (r <= status_->stopRow)
            ++status_->stopRow;
        if (staleFrom > 0 && r <= staleFrom)
            ++staleFrom;
    }
    if (staleFrom != staleFrom_)
        setStaleFrom(staleFrom);
    showStatus();
}

void CheckController::showStatus()
{
    if (!status_ || checking_)
        return;
    const Status& status = *status_;
    int entries = 0;
    int changed = 0;
    int failed = 0;
    for (int r = 1; r <= PageTable::kEntryRows && !table_.Cell(PageTable::Title, r).isEmpty(); ++r) {
        ++entries;
        // Only the rows this check dealt with: the later ones keep the marks of an earlier check.
        if (r < status.stopRow) {
            changed += table_.Cell(PageTable::Mark, r) == kUpdateMark;
            failed += table_.Cell(PageTable::Mark, r) == kErrorMark;
        }
    }
    QString text = QStringLiteral("最終確認 %1  ").arg(status.time);
    switch (status.kind) {
    case UpdateCheckResult::Kind::Completed:
        text += QStringLiteral("更新 %1 件 / %2 件").arg(changed).arg(entries) +
                (failed == 0 ? QString() : QStringLiteral("  ｴﾗｰ %1 件").arg(failed));
        break;
    case UpdateCheckResult::Kind::Failed:
        if (status.stoppedAtRow && status.stopRowDeleted)
            text += QStringLiteral("中止したﾍﾟｰｼﾞは削除されました (更新 %1 件)").arg(changed);
        else if (status.stoppedAtRow)
            text += QStringLiteral("%1 行目で中止 (更新 %2 件)").arg(status.stopRow).arg(changed);
        else
            text += QStringLiteral("出力できませんでした (更新 %1 件 / %2 件)").arg(changed).arg(entries);
        break;
    case UpdateCheckResult::Kind::Cancelled:
        text += QStringLiteral("中止しました (確認 %1 件 / %2 件、更新 %3 件)")
                    .arg(std::min(status.stopRow - 1, entries))
                    .arg(entries)
                    .arg(changed);
        break;
    case UpdateCheckResult::Kind::NoOutputPath:
        return;
    }
    setStatusText(text);
}

void CheckController::setStatusText(const QString& text)
{
    statusLabel_->setText(text);
    // A status bar's name is what a screen reader reads out when it changes, as for its messages;
    // the same words again would be read again.
    if (window_.statusBar()->accessibleName() != text)
        window_.statusBar()->setAccessibleName(text);
}

void CheckController::showLastCheck()
{
    pages_ = PageMemory::load(files_.pagesPath);
    tips_.forget();
    table_.setToolTipSource([this](int row, int column) { return tips_.of(row, column); });
    for (int r = 1; r <= PageTable::kEntryRows && !table_.Cell(PageTable::Title, r).isEmpty(); ++r) {
        const PageRecord* record = pages_.find(table_.Cell(PageTable::UpdateUrl, r));
        if (!record)
            continue;
        // A version found by an unattended run, which never writes the list: shown as if the window
        // had found it.
        if (!record->time.isEmpty() && record->time != table_.Cell(PageTable::Updated, r)) {
            table_.SetCell(PageTable::Updated, r, record->time);
            table_.SetCell(PageTable::Mark, r, record->mark == kErrorMark ? kErrorMark : kUpdateMark);
        } else if (record->mark == kUpdateMark || record->mark == kErrorMark) {
            table_.SetCell(PageTable::Mark, r, record->mark);
        }
    }
    if (!pages_.lastCheck.isEmpty()) {
        setStatusText(QStringLiteral("最終確認 %1%2")
                          .arg(pages_.lastCheck, pages_.lastCheckUnattended ? QStringLiteral(" (自動)") : QString()));
    }
}

QString CheckController::saveMemory()
{
    QSet<QString> onTheList;
    for (int r = 1; r <= PageTable::kEntryRows && !table_.Cell(PageTable::Title, r).isEmpty(); ++r)
        onTheList.insert(table_.Cell(PageTable::UpdateUrl, r));
    pages_.retain(onTheList);
    try {
        CreateFilesDir(files_);
        pages_.save(files_.pagesPath, files_.own());
    } catch (const std::exception& e) {
        return QString::fromUtf8(e.what());
    }
    return {};
}

QString CheckController::failureOf(int row) const
{
    const PageRecord* record = pages_.find(table_.Cell(PageTable::UpdateUrl, row));
    return record && table_.Cell(PageTable::Mark, row) == kErrorMark ? record->reason : QString();
}

} // namespace koushin
