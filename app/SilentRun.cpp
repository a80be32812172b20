#include "app/SilentRun.h"

#include "app/DesktopNotification.h"
#include "app/ProgramFiles.h"
#include "app/SeenTimes.h"
#include "app/Settings.h"
#include "app/StderrMessages.h"
#include "check/ChangeSignal.h"
#include "check/HttpClient.h"
#include "check/Messages.h"
#include "check/PageMemory.h"
#include "check/UpdateCheck.h"
#include "pages/PageTable.h"

#include <QCoreApplication>
#include <QFileInfo>
#include <QSet>

#include <chrono>
#include <cstdio>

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

void printLines(const QStringList& lines)
{
    if (lines.isEmpty())
        return;
    QByteArray bytes;
    for (const QString& line : lines)
        bytes += OneLine(line).toUtf8() + '\n';
    std::fwrite(bytes.constData(), 1, static_cast<std::size_t>(bytes.size()), stdout);
    std::fflush(stdout);
}

} // namespace

std::optional<int> RunSilently(const QString& executablePath, Messages& messages)
{
    const ProgramFiles files = ProgramFilesOf(executablePath);
    if (!QFileInfo::exists(files.iniPath))
        return std::nullopt;
    KeptMessages told(messages);

    PageTable table;
    HttpClient http;
    OutputSettings settings;
    bool keepGoing = false;
    try {
        settings = ReadSettings(files.iniPath);
        keepGoing = ReadKeepGoing(files.iniPath);
        http.setMaxTransfers(ReadTransfers(files.iniPath, HttpClient::kDefaultMaxTransfers));
        http.setMaxStreams(ReadStreams(files.iniPath, HttpClient::kMaxStreams));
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
                        files.own(), keepGoing, &pages, adoptedTime});
    UpdateCheckResult result;
    QObject::connect(&run, &UpdateCheckRun::finished, &run, [&](const UpdateCheckResult& r) {
        result = r;
        QCoreApplication::exit();
    });
    run.start();
    QCoreApplication::exec();

    // Each change is told once, in the report's form.
    QStringList changedLines;
    QStringList changedTitles;
    for (const int r : RowsToTell(table, listTimes, rowsChecked(result), result.entries, seen)) {
        const QString title = table.Cell(PageTable::Title, r);
        changedLines << title + u',' + table.Cell(PageTable::Url, r) + u',' + table.Cell(PageTable::Updated, r);
        changedTitles << title;
    }
    printLines(changedLines);

    TellCheckResult(told, result, true);
    int status = ExitStatusOf(result);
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
    ShowDesktopNotice(NoticeOf(changedTitles, told.kept));
    return status;
}

std::optional<int> RunHeadless(int& argc, char** argv, bool windowPossible)
{
    // Qt keeps its own warnings to itself: standard error holds only the program's messages.
    const QtMessageHandler qtMessages =
        qInstallMessageHandler([](QtMsgType, const QMessageLogContext&, const QString&) {});
    std::optional<int> status;
    {
        QCoreApplication app(argc, argv);
        StderrMessages lines;
        const QString program = QCoreApplication::applicationFilePath();
        status = RunSilently(program, lines);
        if (!status && !windowPossible) {
            // "/s" is ignored without a settings file, and the window has nowhere to go.
            std::fprintf(stderr,
                         "koushin: 設定ﾌｧｲﾙ %s がないため /s は使えません。画面 (DISPLAY) もないため終了します\n",
                         qPrintable(ProgramFilesOf(program).iniPath));
            status = 1;
        }
    }
    qInstallMessageHandler(qtMessages);
    return status;
}

} // namespace koushin
