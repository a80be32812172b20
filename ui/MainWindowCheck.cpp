// The main window's update check: starting the run, showing its progress and telling how it ended.

#include "ui/MainWindow.h"

#include "check/UpdateCheck.h"
#include "ui/PageGrid.h"

#include <QAction>
#include <QCheckBox>
#include <QLabel>
#include <QLineEdit>
#include <QTime>

namespace koushin {

void MainWindow::checkUpdates()
{
    if (checking_)
        return; // one run at a time
    setCheckRunning(true);
    run_ = std::make_unique<UpdateCheckRun>(UpdateCheckContext{
        table_,
        http_,
        [this] { return reportCheckBox->isChecked(); },
        [this] { return reportPathEdit->text(); },
        files_.filesDir,
        files_.own(),
        keepGoingAction->isChecked(),
    });
    connect(run_.get(), &UpdateCheckRun::progress, this, &MainWindow::showProgress);
    connect(run_.get(), &UpdateCheckRun::finished, this, &MainWindow::onCheckFinished);
    run_->start();
}

void MainWindow::onCheckFinished(const UpdateCheckResult& result)
{
    // The run object is still emitting: let it go once control is back in the event loop.
    run_.release()->deleteLater();
    lastCheck_ = result;
    // Idle first, so the window is usable while the last box is up.
    setCheckRunning(false);
    showCheckSummary(result);
    if (result.kind == UpdateCheckResult::Kind::Failed && result.failedRow > 0) {
        // The row the message names is shown, also when the filter would hide it.
        if (!pageGrid->indexOf(result.failedRow, PageTable::Title).isValid())
            setUpdatedOnly(false);
        pageGrid->selectOnly(result.failedRow);
        pageGrid->scrollToRow(result.failedRow);
    }
    TellCheckResult(messages_, result, false);
    Q_EMIT checkFinished(result);
}

void MainWindow::setCheckRunning(bool running)
{
    checking_ = running;
    updateCommandStates();
    if (running) {
        statusLabel->clear();
        statusLabel->show();
        pageGrid->startFollowing();
    }
}

void MainWindow::showProgress(int done, int entries, int nextRow)
{
    statusLabel->setText(QStringLiteral("取得中 %1 / %2 件").arg(done).arg(entries));
    if (nextRow <= entries)
        pageGrid->follow(nextRow);
}

void MainWindow::showCheckSummary(const UpdateCheckResult& result)
{
    const QString time = QTime::currentTime().toString(QStringLiteral("HH:mm:ss"));
    switch (result.kind) {
    case UpdateCheckResult::Kind::Completed:
        statusLabel->setText(
            QStringLiteral("最終確認 %1  更新 %2 件 / %3 件").arg(time).arg(result.changed).arg(result.entries) +
            (result.failures.isEmpty() ? QString() : QStringLiteral("  ｴﾗｰ %1 件").arg(result.failures.size())));
        break;
    case UpdateCheckResult::Kind::Failed:
        statusLabel->setText(result.failedRow > 0
                                 ? QStringLiteral("最終確認 %1  %2 行目で中止 (更新 %3 件)")
                                       .arg(time)
                                       .arg(result.failedRow)
                                       .arg(result.changed)
                                 : QStringLiteral("最終確認 %1  出力できませんでした (更新 %2 件 / %3 件)")
                                       .arg(time)
                                       .arg(result.changed)
                                       .arg(result.entries));
        break;
    case UpdateCheckResult::Kind::NoOutputPath:
    case UpdateCheckResult::Kind::Cancelled:
        statusLabel->clear();
        statusLabel->hide();
        break;
    }
}

} // namespace koushin
