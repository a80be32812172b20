#include "app/ListExchangeRun.h"

#include "app/ListOnDisk.h"
#include "app/ProgramFiles.h"
#include "app/Settings.h"
#include "app/StderrMessages.h"
#include "app/WindowLock.h"
#include "check/TitleFetch.h"
#include "core/FileText.h"
#include "core/Messages.h"
#include "exchange/ImportPlan.h"
#include "exchange/ListForms.h"
#include "pages/PageTable.h"

#include <QCoreApplication>
#include <QDir>
#include <QEventLoop>
#include <QFileInfo>

#include <cstdio>

namespace koushin {

namespace {

void printOut(const QString& line)
{
    std::fputs((OneLine(line) + u'\n').toUtf8().constData(), stdout);
    std::fflush(stdout);
}

QString shown(const QString& path)
{
    return QDir::toNativeSeparators(path);
}

QString leftOutWhy(const PlannedPage& page)
{
    switch (page.verdict) {
    case ImportVerdict::OnList:
        return QStringLiteral("登録済み (%1 行目)").arg(page.listRow);
    case ImportVerdict::Repeated:
        return QStringLiteral("ﾌｧｲﾙの中で重複");
    case ImportVerdict::NotWeb:
        return QStringLiteral("Webﾍﾟｰｼﾞ (http, https) ではありません");
    case ImportVerdict::NoRoom:
        return QStringLiteral("ﾘｽﾄの %1 件を超えます").arg(PageTable::kEntryRows);
    case ImportVerdict::Add:
        break;
    }
    return {};
}

// The list as the window would have it: read only once there is a settings file, as the window reads
// it. False, after telling why, when the settings or the list cannot be read.
bool loadList(const ProgramFiles& files, PageTable& table, bool& loaded, Messages& messages)
{
    loaded = false;
    if (!QFileInfo::exists(files.iniPath))
        return true;
    try {
        ReadSettings(files.iniPath); // a value that is no number: the window would not read the list either
        if (QFileInfo::exists(files.listPath))
            table.LoadList(files.listPath);
        loaded = true;
        return true;
    } catch (const std::exception& e) {
        messages.error(QString::fromUtf8(e.what()));
        return false;
    }
}

// Fills the titles of the pages that have none, fetched at once, and waits for the last of them. A
// page whose title cannot be had keeps none (its address will stand for it), which is told.
void fetchTitles(QList<PlannedPage*>& pages, FileEncoding encoding, Messages& messages)
{
    TitleFetch titles;
    QHash<std::uint64_t, PlannedPage*> fetching;
    for (PlannedPage* page : pages)
        fetching.insert(titles.fetch(page->page.address), page);
    if (fetching.isEmpty())
        return;
    QEventLoop loop;
    QObject::connect(
        &titles, &TitleFetch::titleFetched, &loop, [&](std::uint64_t id, const QString& title, const QString& failure) {
            PlannedPage* page = fetching.take(id);
            if (page && !title.isEmpty())
                page->page.title = MendTitle(title, encoding, &page->mended);
            else if (page)
                messages.information(
                    QStringLiteral("ﾍﾟｰｼﾞのﾀｲﾄﾙを取得できなかったため、URLをﾀｲﾄﾙにします: %1%2")
                        .arg(page->page.address, failure.isEmpty() ? QString() : QStringLiteral(" (%1)").arg(failure)));
            if (fetching.isEmpty())
                loop.quit();
        });
    loop.exec();
}

} // namespace

int RunImport(const QString& executablePath, const QString& file, Messages& messages)
{
    const ProgramFiles files = ProgramFilesOf(executablePath);
    PagesFile pages;
    try {
        pages = ReadPagesFile(file);
    } catch (const std::exception& e) {
        messages.error(QString::fromUtf8(e.what()));
        return 1;
    }
    try {
        CreateFilesDir(files);
    } catch (const std::exception&) {
        // The lock cannot be made either, which is told next.
    }
    WindowLock lock(files.lockPath);
    if (!TakeWindowLock(lock, messages))
        return 1;
    PageTable table;
    bool loaded = false;
    if (!loadList(files, table, loaded, messages))
        return 1;

    ImportPlan plan = PlanImport(table, pages.pages);
    QList<PlannedPage*> untitled;
    for (PlannedPage& page : plan.pages) {
        if (page.verdict == ImportVerdict::Add && page.page.title.isEmpty())
            untitled << &page;
    }
    fetchTitles(untitled, table.encoding(), messages);
    QList<CandidatePage> toAdd;
    for (const PlannedPage& page : std::as_const(plan.pages)) {
        const QString name = page.page.title.isEmpty() ? page.page.address : page.page.title + u' ' + page.page.address;
        if (page.verdict != ImportVerdict::Add) {
            messages.information(QStringLiteral("追加しませんでした: %1: %2").arg(name, leftOutWhy(page)));
            continue;
        }
        if (!page.mended.isEmpty())
            messages.information(
                QStringLiteral("直して追加しました: %1: %2").arg(name, page.mended.join(QStringLiteral("、"))));
        CandidatePage added = page.page;
        added.title = MendTitle(TitleToAdd(page.page, false), table.encoding());
        toAdd << added;
    }
    if (pages.skippedLines > 0)
        messages.information(QStringLiteral("ﾌｧｲﾙ %1 の %2 行にはｱﾄﾞﾚｽがないため、読み飛ばしました")
                                 .arg(shown(file))
                                 .arg(pages.skippedLines));
    try {
        if (!toAdd.isEmpty()) {
            AddPages(table, toAdd);
            // Without a settings file the window reads no list: one is made, as a window's first close
            // makes it, so that the next window shows these pages.
            if (!QFileInfo::exists(files.iniPath))
                WriteSettings(files.iniPath, Settings{});
            if (!loaded && QFileInfo::exists(files.listPath)) {
                const QString kept = MoveAside(files.listPath);
                messages.information(QStringLiteral("読み込んでいないﾘｽﾄﾌｧｲﾙ %1 を %2 に退避しました")
                                         .arg(shown(files.listPath), shown(kept)));
            }
            table.SaveList(files.listPath);
        }
    } catch (const std::exception& e) {
        messages.error(QString::fromUtf8(e.what()));
        return 1;
    }
    printOut(QStringLiteral("%1 件のﾍﾟｰｼﾞをﾘｽﾄ %2 に追加しました").arg(toAdd.size()).arg(shown(files.listPath)));
    return 0;
}

int RunExport(const QString& executablePath, const QString& file, Messages& messages)
{
    const ProgramFiles files = ProgramFilesOf(executablePath);
    WindowLock lock(files.lockPath);
    if (!TakeWindowLock(lock, messages))
        return 1;
    if (!QFileInfo::exists(files.iniPath)) {
        messages.error(QStringLiteral("設定ﾌｧｲﾙ %1 がないため、ﾘｽﾄを読みません。先に一度ｳｨﾝﾄﾞｳを開いてください")
                           .arg(shown(files.iniPath)));
        return 1;
    }
    PageTable table;
    bool loaded = false;
    if (!loadList(files, table, loaded, messages))
        return 1;
    try {
        const QString written = ExportList(table, file, files.filesDir, files.own());
        printOut(QStringLiteral("%1 件のﾍﾟｰｼﾞを %2 に書き出しました").arg(table.entryCount()).arg(shown(written)));
    } catch (const std::exception& e) {
        messages.error(QString::fromUtf8(e.what()));
        return 1;
    }
    return 0;
}

int RunListCommandHeadless(int& argc, char** argv, bool import, const QString& file)
{
    // Qt keeps its own warnings to itself: standard error holds only the program's messages.
    const QtMessageHandler qtMessages =
        qInstallMessageHandler([](QtMsgType, const QMessageLogContext&, const QString&) {});
    int status = 1;
    {
        QCoreApplication app(argc, argv);
        StderrMessages lines;
        const QString program = QCoreApplication::applicationFilePath();
        const QString path = QFileInfo(file).absoluteFilePath();
        status = import ? RunImport(program, path, lines) : RunExport(program, path, lines);
    }
    qInstallMessageHandler(qtMessages);
    return status;
}

} // namespace koushin
