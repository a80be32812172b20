#include "check/UpdateCheck.h"

#include "check/Address.h"
#include "check/ChangeSignal.h"
#include "check/FailureWords.h"
#include "check/HttpClient.h"
#include "check/LastModified.h"
#include "check/Messages.h"
#include "check/ReportPath.h"
#include "pages/Error.h"
#include "pages/FileText.h"
#include "pages/PageTable.h"

#include <QStringList>
#include <QTimer>

#include <chrono>

namespace koushin {

namespace {

constexpr int kTimeOutMilliseconds = 5000;

int entryCount(const PageTable& table)
{
    int n = 0;
    while (n < PageTable::kEntryRows && !table.Cell(PageTable::Title, n + 1).isEmpty())
        ++n;
    return n;
}

void writeReport(const QString& path, const QStringList& lines)
{
    QByteArray bytes;
    for (const QString& line : lines) {
        QByteArray encoded;
        if (!encodeLine(line, FileEncoding::System, encoded))
            throw Error("ﾌｧｲﾙ " + pathText(path) + " に書けない文字があります: 「" + line.toStdString() + "」");
        bytes += encoded;
        bytes += "\r\n";
    }
    // A report often goes into a folder its user may not write (a web server's), into a file he may:
    // then written in place.
    replaceFile(path, bytes, FolderLocked::WriteInPlace);
}

// The answer's status line, as a message can show it: one line, printable, not overly long.
QString statusLineOf(const std::string& header)
{
    const std::vector<std::string> lines = SplitHeaderLines(header);
    QString status = lines.empty() ? QString() : QString::fromUtf8(lines.front()).simplified();
    for (QChar& c : status) {
        if (!c.isPrint())
            c = u'?';
    }
    constexpr int kLongest = 120;
    return status.size() > kLongest ? status.left(kLongest) + QStringLiteral("…") : status;
}

// Whether a header block has its closing empty line, or was cut short before it.
bool blockComplete(const std::string& header)
{
    return header.ends_with("\n\r\n") || header.ends_with("\n\n");
}

} // namespace

QStringList ListedAtMost(const QStringList& lines)
{
    if (lines.size() <= kListedAtMost)
        return lines;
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
    return text + QStringLiteral("\n取得できなかったﾍﾟｰｼﾞ (%1 件):\n").arg(failures.size()) +
           ListedAtMost(rows).join(u'\n');
}

QString FailedRowText(int row, const QString& title, const QString& failure)
{
    return QStringLiteral("%1 行目「%2」: %3").arg(row).arg(title, failure);
}

void TellCheckResult(Messages& messages, const UpdateCheckResult& result, bool silent)
{
    switch (result.kind) {
    case UpdateCheckResult::Kind::Completed:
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
        // Only a page whose version has a time can be answered "unchanged".
        Validators validators;
        if (const PageRecord* record = memory().find(address); record && !record->time.isEmpty())
            validators = {record->etag, record->lastModified, record->http2};
        else if (record)
            validators.multiplexed = record->http2;
        rowOfFetch_[context_.http.fetch(address, r, validators)] = {r, false};
    }
    Q_EMIT progress(0, entries_, 1);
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
    const Fetch fetch = found->second;
    rowOfFetch_.erase(found);
    const int row = fetch.row;
    if (fetch.again) {
        auto first = loadedOnce_.extract(row);
        judgeAgain(row, first.mapped(), result);
        answers_.emplace(row, std::move(first.mapped()));
    } else {
        Judgement judgement = judge(row, result);
        if (judgement.again) {
            // At once, before the server's later pages: the row is applied in its turn.
            const QString address = context_.table.Cell(PageTable::UpdateUrl, row);
            rowOfFetch_[context_.http.fetch(address, row)] = {row, true};
            loadedOnce_.emplace(row, std::move(judgement));
            return;
        }
        answers_.emplace(row, std::move(judgement));
    }
    ++done_;
    applyReadyRows();
    if (running_)
        Q_EMIT progress(done_, entries_, nextRow_);
}

QString UpdateCheckRun::adoptedTime(int r) const
{
    return context_.adoptedTime ? context_.adoptedTime(r) : context_.table.Cell(PageTable::Updated, r);
}

namespace {

PageText pageTextOf(const FetchResult& answer, const std::vector<std::string>& headerLines)
{
    return ReadPageText(answer.body, QByteArray::fromStdString(FieldValue(headerLines, "Content-Type")));
}

// The time of a new version: when it was seen, but always after the version before it, so that two
// versions seen within one second (or by a server whose clock went back) still differ.
QString laterThan(const QString& seen, const QString& before)
{
    const std::optional<long long> a = SecondsOfDisplayTime(seen.toStdString());
    const std::optional<long long> b = SecondsOfDisplayTime(before.toStdString());
    if (!a || !b || *a > *b)
        return seen;
    using namespace std::chrono;
    return QString::fromStdString(DisplayTimeOf(system_clock::time_point(seconds(*b + 1 - 9 * 3600))));
}

} // namespace

UpdateCheckRun::Judgement UpdateCheckRun::judge(int r, const FetchResult& answer)
{
    Judgement judgement;
    const QString address = context_.table.Cell(PageTable::UpdateUrl, r);
    if (!answer.answered) {
        judgement.failure = QString::fromStdString(answer.error);
        return judgement;
    }
    const std::vector<std::string> lines = SplitHeaderLines(answer.header);
    const QString status = statusLineOf(answer.header);
    auto failed = [&](const QString& why, bool withStatus = true) {
        judgement.failure = shownAddress(address) + QStringLiteral(" の応答") +
                            (status.isEmpty() || !withStatus ? QString() : QStringLiteral(" 「%1」").arg(status)) +
                            QStringLiteral(": ") + why;
        return judgement;
    };
    const PageRecord* kept = memory().find(address);
    const PageRecord before = kept ? *kept : PageRecord{};
    if (!blockComplete(answer.header)) {
        // A block cut short still tells, when its Last-Modified came in whole.
        try {
            judgement.time = QString::fromStdString(ConvertLastModified(lines));
            judgement.record = before;
            judgement.record.time = judgement.time;
            judgement.record.how = kFoundByServer;
            return judgement;
        } catch (const Error& e) {
            return failed(QString::fromStdString(FailureText(FailureKind::CutShort, e.what())));
        }
    }

    PageRecord& after = judgement.record;
    after = before;
    after.http2 = answer.multiplexed;
    const int code = StatusOf(lines);
    const QString etag = QString::fromStdString(FieldValue(lines, "ETag"));
    const QString lastModified = QString::fromStdString(FieldValue(lines, "Last-Modified"));
    if (code != 304) {
        after.etag = etag;
        after.lastModified = lastModified;
    } else {
        // RFC 9110, section 15.4.5: a 304 may renew what the validators are.
        if (!etag.isEmpty())
            after.etag = etag;
        if (!lastModified.isEmpty())
            after.lastModified = lastModified;
    }

    // The server's own time of the page comes first, read as ever.
    std::string own;
    switch (LastModifiedOf(lines, &own)) {
    case LastModifiedKind::Own: {
        judgement.time = QString::fromStdString(own);
        const std::optional<long long> server = SecondsOfDisplayTime(own);
        // A page changed within a second of a check looks stamped then and is watched by its text,
        // its version's time that of the answer. Without a record (the memory lost), that time may be
        // a second after the Last-Modified seen now: the row keeps it.
        const QString rowTime = adoptedTime(r);
        const std::optional<long long> row = SecondsOfDisplayTime(rowTime.toStdString());
        if (!kept && server && row && *row >= *server && *row - *server <= 1)
            judgement.time = rowTime;
        // The same Last-Modified as last time is the same version, with the time it was given then
        // (its answer's, when it looked stamped then).
        if (kept && !before.time.isEmpty() && !lastModified.isEmpty() && lastModified == before.lastModified)
            judgement.time = before.time;
        after.time = judgement.time;
        after.how = kFoundByServer;
        return judgement;
    }
    case LastModifiedKind::Unreadable:
        try {
            ConvertLastModified(lines);
        } catch (const Error& e) {
            return failed(QString::fromUtf8(e.what()));
        }
        break;
    case LastModifiedKind::Missing:
    case LastModifiedKind::Stamped:
        break;
    }

    const QString versionTime = !before.time.isEmpty() ? before.time : adoptedTime(r);
    const QString seenNow = QString::fromStdString(AnswerTime(lines, std::chrono::system_clock::now()));
    if (code == 304) {
        judgement.time = !versionTime.isEmpty() ? versionTime : seenNow;
        after.time = judgement.time;
        return judgement;
    }
    if (code < 200 || code > 299)
        return failed(QStringLiteral("ｻｰﾊﾞｰがﾍﾟｰｼﾞを返しませんでした (%1)").arg(status), false);

    if (!etag.isEmpty() && etag == before.etag && !before.time.isEmpty()) {
        judgement.time = before.time;
        after.how = kFoundByTag;
        return judgement;
    }
    const PageText text = pageTextOf(answer, lines);
    after.fingerprint = Fingerprint(text, before.noise);
    after.shapeFingerprint = ShapeFingerprint(text);
    if (before.fingerprint.isEmpty() && before.how == kFoundByServer && !before.time.isEmpty() &&
        !lastModified.isEmpty() && lastModified != before.lastModified) {
        // Told by its own Last-Modified until now, which moved: a change, though this answer's
        // looks stamped.
        judgement.time = laterThan(seenNow, before.time);
        after.time = judgement.time;
        after.how = kFoundByText;
        return judgement;
    }
    if (before.fingerprint.isEmpty() || before.time.isEmpty() || after.fingerprint == before.fingerprint) {
        // The version seen before, or the first look at the page: no change for that.
        judgement.time = !versionTime.isEmpty() ? versionTime : seenNow;
        after.time = judgement.time;
        if (after.how.isEmpty() || after.how == kFoundByServer || before.fingerprint.isEmpty())
            after.how = etag.isEmpty() ? kFoundByText : kFoundByTag;
        return judgement;
    }
    judgement.again = true;
    judgement.first = text;
    judgement.firstTime = seenNow;
    return judgement;
}

void UpdateCheckRun::judgeAgain(int r, Judgement& judgement, const FetchResult& answer)
{
    const QString address = context_.table.Cell(PageTable::UpdateUrl, r);
    const PageRecord* kept = memory().find(address);
    const PageRecord before = kept ? *kept : PageRecord{};
    PageRecord& after = judgement.record;
    judgement.again = false;
    judgement.time = laterThan(judgement.firstTime, before.time);
    after.time = judgement.time;
    after.how = kFoundByText;
    const std::vector<std::string> lines = SplitHeaderLines(answer.header);
    const int code = StatusOf(lines);
    if (!answer.answered || code < 200 || code > 299)
        return; // the first load alone: a change
    const PageText second = pageTextOf(answer, lines);
    QSet<QString> fresh = NoiseBetween(judgement.first, second);
    fresh.subtract(before.noise);
    if (fresh.isEmpty())
        return; // the same twice, and not what it was: a change
    // Some text changes by itself: it counts by its shape from now on. The page changed only if
    // more than such text changed since the last check.
    constexpr int kMostNoise = 256;
    for (const QString& shape : fresh) {
        if (after.noise.size() >= kMostNoise)
            break;
        after.noise.insert(shape);
    }
    after.fingerprint = Fingerprint(judgement.first, after.noise);
    if (after.shapeFingerprint == before.shapeFingerprint) {
        judgement.time = before.time;
        after.time = before.time;
    }
}

void UpdateCheckRun::applyReadyRows()
{
    PageTable& table = context_.table;
    const QString checkedAt = QString::fromStdString(DisplayTimeOf(std::chrono::system_clock::now()));
    for (auto next = answers_.find(nextRow_); next != answers_.end(); next = answers_.find(nextRow_)) {
        const int r = nextRow_;
        Judgement judgement = std::move(next->second);
        answers_.erase(next);
        const QString title = table.Cell(PageTable::Title, r);
        const QString address = table.Cell(PageTable::UpdateUrl, r);
        if (judgement.failure) {
            const QString& failure = *judgement.failure;
            if (!context_.keepGoing)
                return finish(UpdateCheckResult::Kind::Failed, FailedRowText(r, title, failure), r);
            // Passed over: the row keeps the time it had, in the report too.
            failures_.append({r, title, failure});
            outputLines_.append(title + u',' + table.Cell(PageTable::Url, r) + u',' +
                                table.Cell(PageTable::Updated, r));
            table.SetCell(PageTable::Mark, r, kErrorMark);
            PageRecord& record = memory().record(address);
            record.mark = kErrorMark;
            record.reason = failure;
            record.checked = checkedAt;
            ++nextRow_;
            continue;
        }
        const QString& t = judgement.time;
        outputLines_.append(title + u',' + table.Cell(PageTable::Url, r) + u',' + t);
        if (t != table.Cell(PageTable::Updated, r)) {
            table.SetCell(PageTable::Updated, r, t);
            table.SetCell(PageTable::Mark, r, kUpdateMark);
            ++changed_;
        } else {
            table.SetCell(PageTable::Mark, r, QString());
        }
        PageRecord& record = memory().record(address);
        record = std::move(judgement.record);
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
    if (!running_)
        return;
    try {
        // Looked at again: the user may have changed them during the run.
        if (context_.outputOn())
            writeReport(resolveReportPath(context_.outputPath(), context_.filesDir, context_.ownFiles), outputLines_);
    } catch (const std::exception& e) {
        return finish(UpdateCheckResult::Kind::Failed, QString::fromUtf8(e.what()));
    }
    finish(UpdateCheckResult::Kind::Completed);
}

void UpdateCheckRun::finish(UpdateCheckResult::Kind kind, const QString& error, int failedRow)
{
    if (!running_)
        return;
    running_ = false;
    stopFetches();
    Q_EMIT finished({kind, error, failedRow, entries_, changed_, nextRow_ - 1, failures_});
}

void UpdateCheckRun::stopFetches()
{
    // Rows after a failing one may already be under way; nothing of theirs is used. All in one step,
    // so that no page still waiting goes out while the others are being stopped.
    std::vector<std::uint64_t> ids;
    ids.reserve(rowOfFetch_.size());
    for (const auto& [id, fetch] : rowOfFetch_)
        ids.push_back(id);
    context_.http.cancelFetches(ids);
    rowOfFetch_.clear();
    answers_.clear();
    loadedOnce_.clear();
    // Kept for the run's next pages, they have no more use now.
    context_.http.closeConnections();
    disconnect(&context_.http, &HttpClient::fetched, this, &UpdateCheckRun::onFetched);
}

} // namespace koushin
