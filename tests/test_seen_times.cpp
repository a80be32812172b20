// What the unattended run tells: each change once, per row, and a page that left the list and came
// back is told again.

#include "QtPrinters.h"

#include "app/SeenTimes.h"
#include "pages/PageTable.h"

#include <gtest/gtest.h>

namespace koushin {
namespace {

using C = PageTable::Column;

void setRow(PageTable& table, int row, const QString& address, const QString& time)
{
    table.SetCell(C::Title, row, QStringLiteral("T%1").arg(row));
    table.SetCell(C::UpdateUrl, row, address);
    table.SetCell(C::Updated, row, time);
}

const QString kOld = QStringLiteral("01-Jan-2027 09:00:00");
const QString kNew = QStringLiteral("02-Jan-2027 09:00:00");
const QString kA = QStringLiteral("http://a.example/");
const QString kB = QStringLiteral("http://b.example/");

TEST(RowsToTell, TwoRowsWatchingOneAddressAreBothTold)
{
    PageTable table;
    setRow(table, 1, kA, kNew);
    setRow(table, 2, kA, kNew);
    SeenTimes seen;
    seen.set(kA, kOld);
    const QStringList listTimes = {QString(), kOld, kOld};
    EXPECT_EQ(RowsToTell(table, listTimes, {1, 2}, 2, seen), (QList<int>{1, 2}));
    EXPECT_EQ(seen.time(kA), kNew);
    // Told once: the next run with the same times says nothing.
    EXPECT_EQ(RowsToTell(table, listTimes, {1, 2}, 2, seen), QList<int>());
}

TEST(RowsToTell, APageThatLeftTheListAndCameBackIsToldAgain)
{
    PageTable table;
    setRow(table, 1, kA, kNew);
    SeenTimes seen;
    const QStringList listTimes = {QString(), kOld};
    ASSERT_EQ(RowsToTell(table, listTimes, {1}, 1, seen), QList<int>{1});

    // The page is gone from the list: its memory goes too, and the file does not grow for ever.
    PageTable without;
    setRow(without, 1, kB, kOld);
    RowsToTell(without, {QString(), kOld}, {1}, 1, seen);
    EXPECT_EQ(seen.time(kA), QString());
    EXPECT_FALSE(seen.bytes().contains(kA.toUtf8()));

    // Back on the list with the time it had: news again.
    EXPECT_EQ(RowsToTell(table, listTimes, {1}, 1, seen), QList<int>{1});
}

} // namespace
} // namespace koushin
