#pragma once

#include "check/ChangeSignal.h"
#include "check/PageMemory.h"
#include "check/UpdateCheck.h"
#include "pages/PageTable.h"

#include <QEventLoop>
#include <QTimer>

#include <gtest/gtest.h>

#include <functional>
#include <optional>
#include <set>

namespace koushin::test {

// Runs one check to its end in an event loop, as the window does, and gives how it ended. A run that
// does not end in time fails the test, is cancelled and comes back Cancelled, which no caller expects:
// callers ASSERT on the kind first, so the test stops there.
[[nodiscard]] inline UpdateCheckResult
runCheck(const UpdateCheckContext& context,
         const std::function<void(int done, int entries, int nextRow)>& progress = {}, int timeoutMilliseconds = 120000)
{
    UpdateCheckRun run(context);
    std::optional<UpdateCheckResult> result;
    QEventLoop loop;
    QObject::connect(&run, &UpdateCheckRun::finished, &loop, [&](const UpdateCheckResult& r) {
        result = r;
        loop.quit();
    });
    if (progress)
        QObject::connect(&run, &UpdateCheckRun::progress, &loop, progress);
    QTimer::singleShot(timeoutMilliseconds, &loop, &QEventLoop::quit);
    run.start();
    loop.exec();
    if (!result) {
        ADD_FAILURE() << "the check did not end within " << timeoutMilliseconds << " ms";
        run.cancel();
        return {UpdateCheckResult::Kind::Cancelled, {}, 0, 0, 0};
    }
    return *result;
}

// Puts a page on the list at `row`: titled "Page <row>", its time "old", watched at `address`.
inline void addPage(PageTable& table, int row, const QString& address)
{
    table.SetCell(PageTable::Title, row, QStringLiteral("Page %1").arg(row));
    table.SetCell(PageTable::Updated, row, QStringLiteral("old"));
    table.SetCell(PageTable::UpdateUrl, row, address);
}

// Whether a run that kept going passed over exactly `rows`, each with `words` in its failure.
inline testing::AssertionResult passedOver(const UpdateCheckResult& result, const std::set<int>& rows,
                                           const QString& words)
{
    std::set<int> failed;
    for (const RowFailure& failure : result.failures) {
        failed.insert(failure.row);
        if (!failure.why.contains(words))
            return testing::AssertionFailure() << "row " << failure.row << ": " << failure.why.toStdString();
    }
    if (failed != rows) {
        testing::AssertionResult wrong = testing::AssertionFailure() << "rows passed over:";
        for (const int row : failed)
            wrong << ' ' << row;
        return wrong;
    }
    return testing::AssertionSuccess();
}

// Makes `address` a page that an earlier check read whole: its own Last-Modified `lastModified`, its
// version's time `time`, its text kept. An answer with that Last-Modified is then told by its header
// alone, its body not wanted. Its last whole answer is long ago, so that it is asked without
// validators, as a page seen for the first time is.
inline void rememberPage(PageMemory& memory, const QString& address, const QByteArray& lastModified,
                         const QString& time)
{
    PageRecord& record = memory.record(address);
    record.time = time;
    record.lastModifieds = {QString::fromLatin1(lastModified)};
    record.versionLastModified = record.lastModifieds.first();
    record.how = FoundBy::Server;
    record.text.current.text = true;
    record.text.current.pieces = {QStringLiteral("ok")};
    record.text.current.places = {QStringLiteral("line[1]")};
}

} // namespace koushin::test
