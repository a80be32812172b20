#include "app/SilentRun.h"

#include "app/DesktopNotification.h"
#include "app/ProgramFiles.h"
#include "app/SeenTimes.h"
#include "app/Settings.h"
#include "app/StderrMessages.h"
#include "app/UnattendedLock.h"
#include "check/ChangeSignal.h"
#include "check/HttpClient.h"
#include "check/PageMemory.h"
#include "check/TextChanges.h"
#include "check/UpdateCheck.h"
#include "core/Messages.h"
#include "pages/PageTable.h"

#include <QCoreApplication>
#include <QDir>
#include <QFileInfo>
#include <QSet>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <fcntl.h>
#include <unistd.h>

namespace koushin {

namespace {

// Messages that go on to others and are kept, for the notification at the end.
class KeptMessages : public Messages {
public:
    explicit KeptMessages(Messages& next) : next_(next) {}
    void information(const QString& text) override
    {
        kept << text;
        next_.information(text);
    }
    void error(const QString& text) override
    {
        kept << ErrorBoxText(text);
        next_.error(text);
    }
    bool question(const QString& text, const QString& caption, bool defaultYes) override
    {
        kept << text;
        return next_.question(text, caption, defaultYes);
    }
    QStringList kept;

private:
    Messages& next_;
};

// The rows the run found a time for, in row order: those it reached and did not pass over.
QList<int> rowsChecked(const UpdateCheckResult& result)
{
    QSet<int> passedOver;
    for (const RowFailure& failure : result.failures)
        passedOver.insert(failure.row);
    QList<int> rows;
    for (int r = 1; r <= result.applied; ++r) {
        if (!passedOver.contains(r))
            rows << r;
    }
    return rows;
}

// Writes `lines` to standard output, one a line, and gives how many of them the system took whole;
// `error` is then the reason the rest was not. Written without stdio's buffer, so that the count is
// exact: a line cut short counts as not told.
qsizetype printLines(const QStringList& lines, int& error)
{
    QByteArray bytes;
    QList<qsizetype> ends;
    // A title may begin with "<N>": in the journal the line keeps it only behind a priority of its own.
    const QByteArray priority = IsJournalStream(STDOUT_FILENO) ? QByteArrayLiteral("<6>") : QByteArray();
    for (const QString& line : lines) {
        bytes += priority + OneLine(line).toUtf8() + '\n';
        ends << bytes.size();
    }
    std::fflush(stdout);
    qsizetype done = 0;
    while (done < bytes.size()) {
        const ssize_t n = ::write(STDOUT_FILENO, bytes.constData() + done, std::size_t(bytes.size() - done));
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0) {
            error = n < 0 ? errno : EIO;
            break;
        }
        done += n;
    }
    return std::count_if(ends.cbegin(), ends.cend(), [done](qsizetype end) { return end <= done; });
}

// A standard stream closed when the run starts keeps its number, held by /dev/null opened for reading
// only: no file the run opens can take it, and what goes to it fails as a write instead.
void holdClosedStreams()
{
    for (const int fd : {STDIN_FILENO, STDOUT_FILENO, STDERR_FILENO}) {
        if (::fcntl(fd, F_GETFD) >= 0 || errno != EBADF)
            continue;
        // The lower numbers are open by now, so this is the number that was closed.
        const int null = ::open("/dev/null", O_RDONLY);
        if (null >= 0 && null != fd) {
            ::dup2(null, fd);
            ::close(null);
        }
    }
}

} // namespace

std::optional<int> RunSilently(const QString& executablePath, Messages& messages, bool showChanges)
{
    const ProgramFiles files = ProgramFilesOf(executablePath);
    if (!QFileInfo::exists(files.iniPath))
        return std::nullopt;
    KeptMessages told(messages);
    // The settings are the window's, not the lock's: read first, for how long the lock is waited for.
    Settings settings;
    try {
        settings = ReadSettings(files.iniPath);
    } catch (const std::exception& e) {
        told.error(QString::fromUtf8(e.what()));
        ShowDesktopNotice(NoticeOf({}, told.kept));
        return 1;
    }

    // One run at a time: a second one waits for the first, then finds its changes told already.
    UnattendedLock lock(files.unattendedLockPath, files.own());
    bool lockFailed = false;
    switch (lock.take(settings.unattendedWait)) {
    case UnattendedLock::Result::Taken:
        break;
    case UnattendedLock::Result::Busy:
        told.error(
            QStringLiteral("ほかの koushin /s かｳｨﾝﾄﾞｳが %1 のﾍﾟｰｼﾞをまだ確認しています。%2 秒待っても終わらないため、"
                           "確認せずに終了します (ﾛｯｸﾌｧｲﾙ %3)")
                .arg(QDir::toNativeSeparators(files.filesDir))
                .arg(settings.unattendedWait.count())
                .arg(QDir::toNativeSeparators(lock.fileName())));
        ShowDesktopNotice(NoticeOf({}, told.kept));
        return 1;
    case UnattendedLock::Result::Unavailable:
        // Checked all the same: only runs started at once could tell a change twice.
        told.error(QStringLiteral("ﾛｯｸﾌｧｲﾙ %1 を使えません (%2)。同時に始まった koushin /s があれば、"
                                  "同じ更新を二度知らせることがあります")
                       .arg(QDir::toNativeSeparators(lock.fileName()), lock.reason()));
        lockFailed = true;
        break;
    }

    PageTable table;
    HttpClient http;
    ApplySettings(settings, http);
    try {
        table.LoadList(files.listPath);
    } catch (const std::exception& e) {
        told.error(QString::fromUtf8(e.what()));
        ShowDesktopNotice(NoticeOf({}, told.kept));
        return 1;
    }
    // What the window last saw, before the run writes the new times into the table.
    QStringList listTimes;
    for (int r = 0; r < PageTable::kRows; ++r)
        listTimes << table.Cell(PageTable::Updated, r);

    SeenTimes seen = SeenTimes::load(files.seenPath);
    PageMemory pages = PageMemory::load(files.pagesPath);
    // A page first watched here takes for its version the time last told of it, so that losing the
    // memory tells nothing anew.
    auto adoptedTime = [&](int r) {
        const QString told = seen.time(table.Cell(PageTable::UpdateUrl, r));
        return told.isEmpty() ? table.Cell(PageTable::Updated, r) : told;
    };
    UpdateCheckRun run({table, http, [&] { return settings.checked; }, [&] { return settings.path; }, files.filesDir,
                        files.own(), settings.keepGoing, &pages, adoptedTime, settings.fullCheckDays});
    UpdateCheckResult result;
    QObject::connect(&run, &UpdateCheckRun::finished, &run, [&](const UpdateCheckResult& r) {
        result = r;
        QCoreApplication::exit();
    });
    run.start();
    QCoreApplication::exec();

    // Each change is told once, in the report's form, and remembered only once it was written.
    const SeenTimes before = seen;
    const QList<int> toTell = RowsToTell(table, listTimes, rowsChecked(result), result.entries, seen);
    QStringList changedLines;
    QList<qsizetype> lineOfPage; // each page's own line among them
    QStringList changedTitles;
    for (const int r : toTell) {
        const QString title = table.Cell(PageTable::Title, r);
        lineOfPage << changedLines.size();
        changedLines << title + u',' + table.Cell(PageTable::Url, r) + u',' + table.Cell(PageTable::Updated, r);
        const PageRecord* record = pages.find(table.Cell(PageTable::UpdateUrl, r));
        const KeptText text = record ? record->text : KeptText();
        if (showChanges) {
            for (const QString& line : ChangeLines(text))
                changedLines << QStringLiteral("  ") + line;
        }
        const QString words = FirstChangedWords(text);
        changedTitles << (words.isEmpty() ? title : title + QStringLiteral(": ") + words);
    }
    int status = lockFailed ? 1 : ExitStatusOf(result);
    int writeError = 0;
    const qsizetype written = printLines(changedLines, writeError);
    // A page is told once its own line is out whole.
    const qsizetype toldPages =
        std::count_if(lineOfPage.cbegin(), lineOfPage.cend(), [written](qsizetype line) { return line < written; });
    if (toldPages < toTell.size()) {
        for (qsizetype i = toldPages; i < toTell.size(); ++i)
            seen.restore(table.Cell(PageTable::UpdateUrl, toTell[i]), before);
        told.error(
            QStringLiteral("標準出力に書き込めません (%1)。書けなかった更新 %2 件は、次の確認でもう一度知らせます")
                .arg(QString::fromLocal8Bit(std::strerror(writeError)))
                .arg(toTell.size() - toldPages));
        status = 1;
    }

    TellCheckResult(told, result, true);
    try {
        seen.save(files.seenPath, files.own());
    } catch (const std::exception& e) {
        told.error(QString::fromUtf8(e.what()));
        status = 1;
    }
    if (result.applied > 0) {
        pages.lastCheck = QString::fromStdString(DisplayTimeOf(std::chrono::system_clock::now()));
        pages.lastCheckUnattended = true;
        QSet<QString> onTheList;
        for (int r = 1; r <= result.entries; ++r)
            onTheList.insert(table.Cell(PageTable::UpdateUrl, r));
        pages.retain(onTheList);
        try {
            pages.save(files.pagesPath, files.own());
        } catch (const std::exception& e) {
            told.error(QString::fromUtf8(e.what()));
            status = 1;
        }
    }
    lock.release(); // the next run need not wait for the desktop
    ShowDesktopNotice(NoticeOf(changedTitles, told.kept));
    return status;
}

std::optional<int> RunHeadless(int& argc, char** argv, bool windowPossible, bool showChanges)
{
    holdClosedStreams();
    // Qt keeps its own warnings to itself: standard error holds only the program's messages.
    const QtMessageHandler qtMessages =
        qInstallMessageHandler([](QtMsgType, const QMessageLogContext&, const QString&) {});
    std::optional<int> status;
    {
        QCoreApplication app(argc, argv);
        StderrMessages lines;
        const QString program = QCoreApplication::applicationFilePath();
        status = RunSilently(program, lines, showChanges);
        if (!status && !windowPossible) {
            // "/s" is ignored without a settings file, and the window has nowhere to go. A timer's
            // run says so on the desktop too: nobody may read its standard error.
            const QString text =
                QStringLiteral("koushin: 設定ﾌｧｲﾙ %1 がないため /s は使えません。画面 (DISPLAY) もないため終了します")
                    .arg(ProgramFilesOf(program).iniPath);
            lines.information(text);
            ShowDesktopNotice(NoticeOf({}, {text}));
            status = 1;
        }
    }
    qInstallMessageHandler(qtMessages);
    return status;
}

} // namespace koushin
