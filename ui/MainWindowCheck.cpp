// The main window's update check: starting the run, showing its progress and telling how it ended.

#include "ui/MainWindow.h"

#include "app/ProgramFiles.h"
#include "check/ChangeSignal.h"
#include "check/UpdateCheck.h"
#include "ui/PageGrid.h"

#include <QAction>
#include <QCheckBox>
#include <QLabel>
#include <QLineEdit>
#include <QProgressBar>
#include <QPushButton>
#include <QSet>
#include <QStatusBar>
#include <QTime>

#include <algorithm>
#include <chrono>

namespace koushin {

void MainWindow::checkUpdates()
{
    if (checking_)
        return; // one run at a time
    // Not while `koushin /s` checks these files: both would find, and record, the same changes. Where
    // no lock can be had at all the check goes on, as the unattended run's does.
    auto lock = std::make_unique<UnattendedLock>(files_.unattendedLockPath, files_.own());
    switch (lock->take(std::chrono::milliseconds(0))) {
    case UnattendedLock::Result::Taken:
        checkLock_ = std::move(lock);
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
    if (checkLock_) {
        if (PageMemory now = PageMemory::load(files_.pagesPath); !now.isEmpty()) {
            pages_ = std::move(now);
            changesTips_.clear();
        }
    }
    untoldCheck_.reset(); // this run's end is the news now
    setCheckRunning(true);
    run_ = std::make_unique<UpdateCheckRun>(UpdateCheckContext{
        table_,
        http_,
        [this] { return reportCheckBox->isChecked(); },
        [this] { return reportPathEdit->text(); },
        files_.filesDir,
        files_.own(),
        keepGoingAction->isChecked(),
        &pages_,
        {},
        fullCheckDays_,
    });
    connect(run_.get(), &UpdateCheckRun::progress, this, &MainWindow::showProgress);
    connect(run_.get(), &UpdateCheckRun::finished, this, &MainWindow::onCheckFinished);
    run_->start();
}

void MainWindow::stopCheck()
{
    if (checking_ && run_)
        run_->cancel(); // finishes at once, through onCheckFinished
}

void MainWindow::onCheckFinished(const UpdateCheckResult& result)
{
    // The run object is still emitting: let it go once control is back in the event loop.
    run_.release()->deleteLater();
    lastCheck_ = result;
    changesTips_.clear();
    QString memoryError;
    if (result.applied > 0) {
        pages_.lastCheck = QString::fromStdString(DisplayTimeOf(std::chrono::system_clock::now()));
        pages_.lastCheckUnattended = false;
        memoryError = savePageMemory();
    }
    releaseCheckLock(); // before any box, which may wait for the user a long time
    if (!memoryError.isEmpty())
        messages_.error(memoryError);
    // Idle first, so the window is usable while the last box is up.
    setCheckRunning(false);
    showCheckSummary(result);
    if (result.kind == UpdateCheckResult::Kind::Failed && result.failedRow > 0) {
        // The row the message names is shown, also when the filter or the find would hide it.
        showRow(result.failedRow);
    }
    // A box would take the focus from the program the user is in: it waits for them, and the desktop
    // is asked to draw their eye to the window instead. A stopped check has nothing to tell.
    if (isVisible() && !isActiveWindow() && result.kind != UpdateCheckResult::Kind::Cancelled) {
        untoldCheck_ = result;
        askForAttention_();
    } else {
        TellCheckResult(messages_, result, false);
    }
    Q_EMIT checkFinished(result);
}

void MainWindow::releaseCheckLock()
{
    if (!checkLock_)
        return;
    // The list first: the next unattended run takes the times in it for what the user has seen.
    if (saveTimer_.isActive() && !saving_) {
        const bool failedBefore = saveFailed_;
        try {
            saveFiles();
        } catch (const std::exception&) {
            saveFailed_ = failedBefore; // the timer's save tries again, and tells the user
        }
    }
    checkLock_.reset();
}

void MainWindow::tellUntoldCheck()
{
    if (!untoldCheck_ || !isActiveWindow())
        return;
    const UpdateCheckResult result = *untoldCheck_;
    untoldCheck_.reset(); // once, however often the window is activated while the box is up
    TellCheckResult(messages_, result, false);
}

void MainWindow::setCheckRunning(bool running)
{
    checking_ = running;
    updateCommandStates();
    progressBar->setVisible(running);
    stopButton->setVisible(running);
    if (running) {
        progressBar->setRange(0, 1);
        progressBar->setValue(0);
        progressBar->setFormat(QString());
        setStatusText({});
        pageGrid->startFollowing();
    }
}

void MainWindow::showProgress(int done, int entries, int nextRow)
{
    changesTips_.clear(); // the rows up to `nextRow` have what this check found
    // Told once as the check starts, not at every page.
    setStatusText(QStringLiteral("取得中 %1 / %2 件").arg(done).arg(entries), done == 0);
    // A range of 0 would make a busy bar of it.
    progressBar->setRange(0, std::max(entries, 1));
    progressBar->setValue(done);
    progressBar->setFormat(QStringLiteral("%1 / %2").arg(done).arg(entries));
    if (nextRow <= entries)
        pageGrid->follow(nextRow);
}

void MainWindow::showCheckSummary(const UpdateCheckResult& result)
{
    if (result.kind == UpdateCheckResult::Kind::NoOutputPath) {
        checkStatus_.reset(); // nothing was checked; the box says why
        setStatusText({});
        return;
    }
    CheckStatus status;
    status.kind = result.kind;
    status.time = QTime::currentTime().toString(QStringLiteral("HH:mm:ss"));
    status.stopRow = result.applied + 1;
    status.stoppedAtRow = result.kind == UpdateCheckResult::Kind::Failed && result.failedRow > 0;
    checkStatus_ = status;
    showCheckStatus();
}

void MainWindow::showCheckStatus()
{
    if (!checkStatus_ || checking_)
        return;
    const CheckStatus& status = *checkStatus_;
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

void MainWindow::setStatusText(const QString& text, bool announce)
{
    statusLabel->setText(text);
    // A status bar's name is what a screen reader reads out when it changes, as for its messages.
    if (announce)
        statusBar()->setAccessibleName(text);
}

} // namespace koushin

namespace koushin {

void MainWindow::showLastCheck()
{
    pages_ = PageMemory::load(files_.pagesPath);
    changesTips_.clear();
    table_.setToolTipSource([this](int row, int column) { return toolTipOf(row, column); });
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

QString MainWindow::savePageMemory()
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

QString MainWindow::toolTipOf(int row, int column) const
{
    const PageRecord* record = pages_.find(table_.Cell(PageTable::UpdateUrl, row));
    if (!record)
        return {};
    if (column == PageTable::Mark && table_.Cell(PageTable::Mark, row) == kErrorMark)
        return record->reason;
    if (column == PageTable::Mark && table_.Cell(PageTable::Mark, row) == kUpdateMark)
        return changesTipOf(table_.Cell(PageTable::UpdateUrl, row), *record);
    if (column != PageTable::Updated || record->time != table_.Cell(PageTable::Updated, row))
        return {};
    QString how;
    if (record->how == FoundBy::Server)
        how = QStringLiteral("ｻｰﾊﾞｰが示したﾍﾟｰｼﾞの更新日時 (Last-Modified)");
    else if (record->how == FoundBy::Tag)
        how = QStringLiteral("ﾍﾟｰｼﾞの変化を見つけた日時 (ETag による)");
    else if (record->how == FoundBy::Text)
        how = QStringLiteral("ﾍﾟｰｼﾞの変化を見つけた日時 (本文による)");
    if (!record->checked.isEmpty())
        how += (how.isEmpty() ? QString() : QStringLiteral("\n")) + QStringLiteral("最終確認 ") + record->checked;
    return how;
}

QString MainWindow::failureOf(int row) const
{
    const PageRecord* record = pages_.find(table_.Cell(PageTable::UpdateUrl, row));
    return record && table_.Cell(PageTable::Mark, row) == kErrorMark ? record->reason : QString();
}

void MainWindow::showFailureOfMenuRow()
{
    const QString why = failureOf(menuRow_);
    if (why.isEmpty())
        return;
    messages_.information(QStringLiteral("%1 行目「%2」を取得できなかった理由:\n%3")
                              .arg(menuRow_)
                              .arg(table_.Cell(PageTable::Title, menuRow_), why));
}

} // namespace koushin
