#pragma once

#include "check/PageMemory.h"
#include "check/PageText.h"
#include "check/Verdict.h"

#include <QObject>
#include <QString>
#include <QStringList>

#include <cstdint>
#include <functional>
#include <map>
#include <optional>

namespace koushin {

class HttpClient;
class Messages;
class PageMemory;
class PageTable;
struct FetchResult;

// What one check run reads and writes. The output settings are read through functions because the
// user may change them while the run waits for answers; the run looks at them again before writing.
struct UpdateCheckContext {
    PageTable& table;
    HttpClient& http;
    std::function<bool()> outputOn;
    std::function<QString()> outputPath;
    QString filesDir;     // a relative report path is taken from here, the folder of the settings and list
    QStringList ownFiles; // the program's own files, which the report must never replace
    // A row whose fetch or conversion fails is marked "ｴﾗｰ" and passed over instead of ending the run.
    bool keepGoing = false;
    // What earlier checks learned of the pages, brought up to date by this one; the run's own when null.
    PageMemory* memory = nullptr;
    // The time a page without a record takes for the version it finds, by row; the row's own when unset.
    std::function<QString(int row)> adoptedTime = {};
    // A page answered 304 this many days since its last whole answer is asked once without validators.
    int fullAnswerDays = kDefaultFullAnswerDays;
};

// The marks a check gives a row: its page changed, or could not be had.
inline const QString kUpdateMark = QStringLiteral("Update!");
inline const QString kErrorMark = QStringLiteral("ｴﾗｰ");

// A row passed over by a run that keeps going.
struct RowFailure {
    int row = 0;
    QString title;
    QString why; // the address and what went wrong
};

// How a run ended, for the window to tell the user.
struct UpdateCheckResult {
    enum class Kind { Completed, NoOutputPath, Failed, Cancelled };
    Kind kind = Kind::Completed;
    QString error;                   // for Failed: the text for the error box
    int failedRow = 0;               // for Failed: the row it stopped at; 0 when no row was to blame
    int entries = 0;                 // rows checked or to be checked
    int changed = 0;                 // rows marked "Update!" by this run
    int applied = 0;                 // rows 1 to `applied` were dealt with: checked, or passed over (see `failures`)
    QList<RowFailure> failures = {}; // rows passed over, in row order, when the run keeps going
    QString failure = {};            // for Failed at a row: what went wrong there, without the row's name
};

// One check over the whole table, driven by the event loop: every entry's update page is requested at
// once (the client keeps to one connection per server), and the answers are applied strictly in
// row order, so the table, the report and the error are those of a run that fetched one page at a
// time: the first row, in row order, whose fetch or conversion fails ends the run; the rows before it
// keep their new times and marks, it and every later row keep theirs, and no report is written.
// A run that keeps going instead marks such a row "ｴﾗｰ", keeps its time (its report line too) and
// goes on; it completes with the rows it passed over.
class UpdateCheckRun : public QObject {
    Q_OBJECT

public:
    explicit UpdateCheckRun(UpdateCheckContext context, QObject* parent = nullptr);
    ~UpdateCheckRun() override;

    // Starts the run; `finished` comes later, never from within this call.
    void start();
    // Ends the run at once: everything still under way is stopped and `finished` reports Cancelled
    // before this returns. The row being waited for and the later ones keep their old values.
    void cancel();
    bool running() const { return running_; }

Q_SIGNALS:
    // `done` rows of `entries` have their answer; `nextRow` is the first row not yet applied.
    void progress(int done, int entries, int nextRow);
    void finished(const koushin::UpdateCheckResult& result);

private:
    void onFetched(const FetchResult& result);
    void applyReadyRows();
    PageMemory& memory() { return context_.memory ? *context_.memory : ownMemory_; }
    QString adoptedTime(int r) const;
    void complete();
    void finish(UpdateCheckResult::Kind kind, const QString& error = {}, int failedRow = 0,
                const QString& failure = {});
    void stopFetches();

    UpdateCheckContext context_;
    bool running_ = false;
    int entries_ = 0;
    int nextRow_ = 1; // the next row to apply
    int done_ = 0;
    int changed_ = 0;
    QList<RowFailure> failures_;
    QStringList outputLines_;
    struct Fetch {
        int row = 0;
        bool again = false; // a later load of the page, its text asked for once more
        bool whole = false; // asked without validators for its old whole answer
    };
    std::map<std::uint64_t, Fetch> rowOfFetch_;
    Verdict judge(const Fetch& fetch, const QList<PageAnswer>& loads);
    std::map<int, Verdict> answers_; // judged, not yet applied
    // The loads so far of rows asked once more, as read: their bodies are not kept meanwhile.
    std::map<int, QList<PageAnswer>> loadedOnce_;
    PageMemory ownMemory_;
};

// Tells the user how a run ended, in the box the run's end calls for: the completion message with the
// rows passed over (in an unattended run only those rows, each as an error), the message that the
// report has no path, or the error. A cancelled run says nothing.
void TellCheckResult(Messages& messages, const UpdateCheckResult& result, bool silent);

// The completion message: "更新日時を取得しました", then the rows passed over, at most kListedAtMost of
// them and the number of the rest.
QString CompletionText(const QList<RowFailure>& failures);

// At most this many rows, titles and the like are listed in one message; the rest are counted.
inline constexpr int kListedAtMost = 10;

// `lines`, at most kListedAtMost of them, then "ほか n 件" for the rest.
QStringList ListedAtMost(const QStringList& lines);

// The exit status of an unattended run that ended so: 0 only when every page was checked.
inline int ExitStatusOf(const UpdateCheckResult& result)
{
    return result.kind == UpdateCheckResult::Kind::Completed && result.failures.isEmpty() ? 0 : 1;
}

// The error text of a failed row: which row, its title and the address fetched, then the failure.
QString FailedRowText(int row, const QString& title, const QString& failure);

} // namespace koushin

Q_DECLARE_METATYPE(koushin::UpdateCheckResult)
