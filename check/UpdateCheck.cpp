/*
 * Runs one check of the page table without blocking: start() requests every entry, and each answer
 * is judged as it arrives, its verdict parked by row until the rows before it are done. Applying a
 * verdict, strictly in row order, is the step that writes the table, the page memory and the
 * report lines; after the last row the report file is written. Apart from destruction, an ending
 * goes through finish(), which stops what is still under way before it emits the result. Since
 * timers and answers may come after the end, running_ guards the entry points. The free functions
 * turn a result into messages.
 */
#include "check/UpdateCheck.h"

#include "check/Address.h"
#include "check/FailureWords.h"
#include "check/HttpClient.h"
#include "check/LastModified.h"
#include "check/ReportPath.h"
#include "core/Error.h"
#include "core/FileMessage.h"
#include "core/FileText.h"
#include "core/Messages.h"
#include "pages/PageTable.h"

#include <QStringList>
#include <QTimer>

#include <chrono>

namespace koushin {

namespace {

constexpr int kTimeOutMilliseconds = 5000;

// Counts titles from row 1 up to the first empty one, so a gap hides the rows below it: titles in
// rows 1, 2 and 4 give 2. The bound is tested first, which keeps the row asked for within
// kEntryRows.
int entryCount(const PageTable& table)
{
    int n = 0;
    while (n < PageTable::kEntryRows && !table.Cell(PageTable::Title, n + 1).isEmpty())
        ++n;
    return n;
}

void writeReport(const QString& path, const QStringList& lines)
{
    // The whole report is encoded before the file is touched, so a character the system encoding
    // lacks throws while the old report is still intact.
    QByteArray bytes;
    for (const QString& line : lines) {
        QByteArray encoded;
        if (!encodeLine(line, FileEncoding::System, encoded))
            throw FileError(path, "に書けない文字があります: 「" + line.toStdString() + "」");
        bytes += encoded;
        bytes += "\r\n";
    }
    // A report often goes into a folder its user may not write (a web server's), into a file he may:
    // then written in place.
    replaceFile(path, bytes, FolderLocked::WriteInPlace);
}

PageAnswer pageAnswerOf(const FetchResult& result)
{
    PageAnswer answer;
    answer.answered = result.answered;
    answer.error = QString::fromStdString(result.error);
    answer.head = AnswerHead::Read(result.header);
    answer.bodyRead = result.bodyRead;
    // The content type comes from the head, which must therefore be read before the text. Without
    // a body the text stays as constructed.
    if (result.bodyRead)
        answer.text = ReadPageText(result.body, QByteArray::fromStdString(answer.head.contentType));
    answer.finalAddress = result.finalAddress;
    answer.multiplexed = result.multiplexed;
    return answer;
}

} // namespace

QStringList ListedAtMost(const QStringList& lines)
{
    if (lines.size() <= kListedAtMost)
        return lines;
    // Twelve lines become the first ten and "ほか 2 件", so the result can hold one line more than
    // kListedAtMost.
    return lines.first(kListedAtMost) << QStringLiteral("ほか %1 件").arg(lines.size() - kListedAtMost);
}

QString CompletionText(const QList<RowFailure>& failures)
{
    QString text = QStringLiteral("更新日時を取得しました");
    if (failures.isEmpty())
        return text;
    QStringList rows;
    for (const RowFailure& failure : failures)
        rows << FailedRowText(failure.row, failure.title, failure.why);
    // The count is of all failures, even when the list below it is shortened.
    return text + QStringLiteral("\n取得できなかったﾍﾟｰｼﾞ (%1 件):\n").arg(failures.size()) +
           ListedAtMost(rows).join(u'\n');
}

QString FailedRowText(int row, const QString& title, const QString& failure)
{
    // Title and failure go in through one arg() call: a "%3" inside a title is then left as text,
    // where chained calls would replace it.
    return QStringLiteral("%1 行目「%2」: %3").arg(row).arg(title, failure);
}

void TellCheckResult(Messages& messages, const UpdateCheckResult& result, bool silent)
{
    switch (result.kind) {
    case UpdateCheckResult::Kind::Completed:
        // `silent` matters only for a completed run; the other endings are told the same way in
        // both modes.
        if (!silent) {
            messages.information(CompletionText(result.failures));
            break;
        }
        for (const RowFailure& failure : result.failures)
            messages.error(FailedRowText(failure.row, failure.title, failure.why));
        break;
    case UpdateCheckResult::Kind::NoOutputPath:
        messages.information(QStringLiteral("出力先が指定されていません"));
        break;
    case UpdateCheckResult::Kind::Failed:
        messages.error(result.error);
        break;
    case UpdateCheckResult::Kind::Cancelled:
        break; // the user asked for it
    }
}

UpdateCheckRun::UpdateCheckRun(UpdateCheckContext context, QObject* parent)
    : QObject(parent), context_(std::move(context))
{
    // Lets `finished` carry its result through queued connections.
    qRegisterMetaType<UpdateCheckResult>();
}

UpdateCheckRun::~UpdateCheckRun()
{
    // A finished run has let go of the client already, which may be gone by now.
    if (running_)
        stopFetches();
}

void UpdateCheckRun::start()
{
    running_ = true;
    PageTable& table = context_.table;
    entries_ = entryCount(table);
    if (context_.outputOn() && context_.outputPath().isEmpty()) {
        // Nothing is fetched and the table is not touched.
        QTimer::singleShot(0, this, [this] { finish(UpdateCheckResult::Kind::NoOutputPath); });
        return;
    }
    if (context_.outputOn()) {
        // A report that cannot be written, or would replace a file of ours, costs nothing yet.
        try {
            // Only the exception matters here; the path is resolved anew when the report is
            // written.
            resolveReportPath(context_.outputPath(), context_.filesDir, context_.ownFiles);
        } catch (const Error& e) {
            const QString text = QString::fromUtf8(e.what());
            QTimer::singleShot(0, this, [this, text] { finish(UpdateCheckResult::Kind::Failed, text); });
            return;
        }
    }
    connect(&context_.http, &HttpClient::fetched, this, &UpdateCheckRun::onFetched);
    for (int r = 1; r <= entries_; ++r) {
        context_.http.setTimeOut(kTimeOutMilliseconds);
        const QString address = table.Cell(PageTable::UpdateUrl, r);
        // A page without a record gets default validators, so its request carries no condition.
        const Validators validators =
            ValidatorsFor(memory().find(address), std::chrono::system_clock::now(), context_.fullAnswerDays);
        rowOfFetch_[context_.http.fetch(address, r, validators)] = {r, false, validators.whole};
    }
    Q_EMIT progress(0, entries_, 1);
    // An empty table gets no answer that could end the run, so the end is scheduled here; with
    // output on, an empty report is still written.
    if (entries_ == 0)
        QTimer::singleShot(0, this, &UpdateCheckRun::complete);
}

void UpdateCheckRun::cancel()
{
    if (!running_)
        return;
    finish(UpdateCheckResult::Kind::Cancelled);
}

void UpdateCheckRun::onFetched(const FetchResult& result)
{
    if (!running_)
        return;
    const auto found = rowOfFetch_.find(result.id);
    if (found == rowOfFetch_.end())
        return; // someone else's
    // Copied, because the erase below destroys the map's entry.
    const Fetch fetch = found->second;
    rowOfFetch_.erase(found);
    const int row = fetch.row;
    QList<PageAnswer>& loads = loadedOnce_[row];
    loads.push_back(pageAnswerOf(result));
    Verdict verdict = judge(fetch, loads);
    // Never more than the verdict's rules ask for, whatever they become.
    constexpr qsizetype kMostLoads = 4;
    // Four loads are the first and the three that a change at a lately changed place needs at
    // most.
    if (verdict.kind == Verdict::Kind::LoadAgain && loads.size() < kMostLoads) {
        // At once, before the server's later pages: the row is applied in its turn.
        const QString address = context_.table.Cell(PageTable::UpdateUrl, row);
        // No validators are passed this time, as another load of the text is wanted, not a 304.
        // `whole` is carried over so that every judging of the row sees how its first request was
        // made.
        rowOfFetch_[context_.http.fetch(address, row)] = {row, true, fetch.whole};
        return;
    }
    loadedOnce_.erase(row);
    answers_.emplace(row, std::move(verdict));
    // Counted once per row, however many loads it took.
    ++done_;
    applyReadyRows();
    // Applying rows may have ended the run, and no progress may follow `finished`.
    if (running_)
        Q_EMIT progress(done_, entries_, nextRow_);
}

QString UpdateCheckRun::adoptedTime(int r) const
{
    return context_.adoptedTime ? context_.adoptedTime(r) : context_.table.Cell(PageTable::Updated, r);
}

Verdict UpdateCheckRun::judge(const Fetch& fetch, const QList<PageAnswer>& loads)
{
    const int r = fetch.row;
    const QString address = context_.table.Cell(PageTable::UpdateUrl, r);
    const PageAtCheck page{address, memory().find(address), adoptedTime(r), std::chrono::system_clock::now(),
                           fetch.whole};
    // Judged afresh from all loads each time: the first is the answer, the rest only confirm it.
    // Nothing is stored until the row is applied.
    return Judge(page, loads.front(), loads.mid(1));
}

void UpdateCheckRun::applyReadyRows()
{
    PageTable& table = context_.table;
    const QString checkedAt = QString::fromStdString(DisplayTimeOf(std::chrono::system_clock::now()));
    // Stops at the first row without a verdict. If rows 2 and 3 are answered first, both wait; row
    // 1's answer then applies all three in this one call.
    for (auto next = answers_.find(nextRow_); next != answers_.end(); next = answers_.find(nextRow_)) {
        const int r = nextRow_;
        // Moved out of the map because finish() clears answers_ while `failure` still refers to
        // this verdict.
        Verdict verdict = std::move(next->second);
        answers_.erase(next);
        const QString title = table.Cell(PageTable::Title, r);
        const QString address = table.Cell(PageTable::UpdateUrl, r);
        if (verdict.kind == Verdict::Kind::Failure) {
            const QString& failure = verdict.failure;
            // nextRow_ is not advanced, so a failure at row 4 reports 3 rows applied.
            if (!context_.keepGoing)
                return finish(UpdateCheckResult::Kind::Failed, FailedRowText(r, title, failure), r, failure);
            // Passed over: the row keeps the time it had, in the report too.
            failures_.append({r, title, failure});
            outputLines_.append(title + u',' + table.Cell(PageTable::Url, r) + u',' +
                                table.Cell(PageTable::Updated, r));
            table.SetCell(PageTable::Mark, r, kErrorMark);
            // Only these three fields change: the time, text and validators of the last good check
            // stay for the next comparison, and the failed verdict's own record is dropped.
            PageRecord& record = memory().record(address);
            record.mark = kErrorMark;
            record.reason = failure;
            record.checked = checkedAt;
            ++nextRow_;
            continue;
        }
        const QString& t = verdict.time;
        outputLines_.append(title + u',' + table.Cell(PageTable::Url, r) + u',' + t);
        // Any difference counts as an update, an earlier time included.
        if (t != table.Cell(PageTable::Updated, r)) {
            table.SetCell(PageTable::Updated, r, t);
            table.SetCell(PageTable::Mark, r, kUpdateMark);
            ++changed_;
        } else {
            table.SetCell(PageTable::Mark, r, QString());
        }
        PageRecord& record = memory().record(address);
        record = std::move(verdict.record);
        // Set after the move, which overwrites the whole record.
        record.mark = table.Cell(PageTable::Mark, r);
        record.reason.clear();
        record.checked = checkedAt;
        ++nextRow_;
    }
    if (nextRow_ > entries_)
        complete();
}

void UpdateCheckRun::complete()
{
    // A run cancelled before the timer set in start() fires ends up here.
    if (!running_)
        return;
    try {
        // Looked at again: the user may have changed them during the run.
        if (context_.outputOn())
            writeReport(resolveReportPath(context_.outputPath(), context_.filesDir, context_.ownFiles), outputLines_);
    } catch (const std::exception& e) {
        // The rows keep their new times and marks even though the run counts as failed; no row is
        // blamed.
        return finish(UpdateCheckResult::Kind::Failed, QString::fromUtf8(e.what()));
    }
    finish(UpdateCheckResult::Kind::Completed);
}

void UpdateCheckRun::finish(UpdateCheckResult::Kind kind, const QString& error, int failedRow, const QString& failure)
{
    if (!running_)
        return;
    // Cleared before anything is stopped or emitted, so that a cancel() from a `finished` handler
    // does nothing.
    running_ = false;
    stopFetches();
    Q_EMIT finished({kind, error, failedRow, entries_, changed_, nextRow_ - 1, failures_, failure});
}

void UpdateCheckRun::stopFetches()
{
    // Rows after a failing one may already be under way; nothing of theirs is used. All in one step,
    // so that no page still waiting goes out while the others are being stopped.
    std::vector<std::uint64_t> ids;
    ids.reserve(rowOfFetch_.size());
    for (const auto& [id, fetch] : rowOfFetch_)
        ids.push_back(id);
    // The ids were copied out first, so the client works on a list that does not depend on
    // rowOfFetch_.
    context_.http.cancelFetches(ids);
    rowOfFetch_.clear();
    answers_.clear();
    loadedOnce_.clear();
    // Kept for the run's next pages, they have no more use now.
    context_.http.closeConnections();
    disconnect(&context_.http, &HttpClient::fetched, this, &UpdateCheckRun::onFetched);
}

} // namespace koushin
