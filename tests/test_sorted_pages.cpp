// The grid's rows sorted by a column, over the page table alone: the order of each column, the
// list's own row numbers, and the sort with the filter and the find.

#include "QtPrinters.h"

#include "check/UpdateCheck.h"
#include "pages/PageTable.h"
#include "ui/ShownPages.h"

#include <gtest/gtest.h>

namespace koushin {
namespace {

using C = PageTable::Column;

class Sorted : public testing::Test {
protected:
    struct Page {
        QString mark, title, updated, url;
    };
    void fill(const QList<Page>& pages)
    {
        for (const Page& page : pages) {
            const int row = table.AddEntry(page.title, page.url, page.url);
            table.SetCell(C::Mark, row, page.mark);
            table.SetCell(C::Updated, row, page.updated);
        }
    }
    // The list's row numbers of the entries shown, top to bottom, as the grid's numbers say them.
    QStringList numbers() const
    {
        QStringList shownNumbers;
        for (int r = 0; r < shown.entriesShown(); ++r) {
            const QString number = shown.headerData(r, Qt::Vertical).toString();
            EXPECT_EQ(number.toInt(), shown.tableRowAt(r));
            EXPECT_EQ(shown.index(r, C::Title).data().toString(), table.Cell(C::Title, number.toInt()));
            shownNumbers << number;
        }
        // The empty rows below them, whatever the order.
        for (int r = shown.entriesShown(); r < shown.rowCount(); ++r)
            EXPECT_EQ(shown.index(r, C::Title).data().toString(), "") << r;
        return shownNumbers;
    }

    PageTable table;
    ShownPages shown{table};
};

TEST_F(Sorted, EachColumnInItsOwnOrder)
{
    // Times whose text order is not their time order; titles with numbers, both kana widths and
    // letters of both cases; empty cells; ties.
    fill({
        {"", "第10回", "01-Feb-2026 09:00:00", "http://b.example/"},       // 1
        {"Update!", "ﾌﾞﾛｸﾞ", "15-Jan-2026 09:00:00", "http://a.example/"}, // 2
        {"ｴﾗｰ", "第2回", "", "http://c.example/"},                         // 3
        {"", "banana", "15-Jan-2026 08:59:59", "http://A.example/x"},      // 4
        {"Update!", "Apple", "01-Feb-2026 09:00:00", "http://b.example/"}, // 5
        {"", "ブログ日記", "", "http://d.example/"},                       // 6
    });
    shown.setRowsToFill(10);
    struct Case {
        C column;
        Qt::SortOrder order;
        QStringList rows;
    };
    const Case cases[] = {
        {C::Title, Qt::AscendingOrder, {"5", "4", "2", "6", "3", "1"}},
        {C::Title, Qt::DescendingOrder, {"1", "3", "6", "2", "4", "5"}},
        // By time, not by text; a tie in the list's order either way; no time last either way.
        {C::Updated, Qt::AscendingOrder, {"4", "2", "1", "5", "3", "6"}},
        {C::Updated, Qt::DescendingOrder, {"1", "5", "2", "4", "3", "6"}},
        // A changed page, then a failed one, then the rest in the list's order.
        {C::Mark, Qt::AscendingOrder, {"2", "5", "3", "1", "4", "6"}},
        {C::Mark, Qt::DescendingOrder, {"3", "2", "5", "1", "4", "6"}},
        {C::Url, Qt::AscendingOrder, {"2", "4", "1", "5", "3", "6"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.column << (c.order == Qt::AscendingOrder ? " up" : " down"));
        shown.sort(c.column, c.order);
        EXPECT_EQ(numbers(), c.rows);
        EXPECT_EQ(shown.rowCount(), 10);
    }
    shown.sort(-1);
    EXPECT_EQ(numbers(), (QStringList{"1", "2", "3", "4", "5", "6"}));
}

TEST_F(Sorted, TheSortHoldsWithTheFilterTheFindAndEveryChange)
{
    fill({
        {"Update!", "Cherry news", "03-Jan-2027 10:00:00", "http://c/"}, // 1
        {"", "Apple news", "01-Jan-2027 10:00:00", "http://a/"},         // 2
        {"Update!", "Banana", "02-Jan-2027 10:00:00", "http://b/"},      // 3
        {"ｴﾗｰ", "Apricot news", "04-Jan-2027 10:00:00", "http://ap/"},   // 4
    });
    shown.sort(C::Title, Qt::AscendingOrder);
    EXPECT_EQ(numbers(), (QStringList{"2", "4", "3", "1"}));
    shown.setUpdatedOnly(true);
    EXPECT_EQ(numbers(), (QStringList{"4", "3", "1"}));
    shown.setFindText("news");
    EXPECT_EQ(numbers(), (QStringList{"4", "1"}));
    shown.setUpdatedOnly(false);
    EXPECT_EQ(numbers(), (QStringList{"2", "4", "1"}));

    // A change of the sorted column moves its row; a new entry goes to its place; a delete closes up
    // and the numbers follow the list.
    table.ReplaceEntry(1, "Aardvark news", "http://c/", "http://c/");
    EXPECT_EQ(numbers(), (QStringList{"1", "2", "4"}));
    table.AddEntry("Alpha news", "http://al/", "http://al/");
    EXPECT_EQ(numbers(), (QStringList{"1", "5", "2", "4"}));
    table.RemoveEntry(2);
    EXPECT_EQ(numbers(), (QStringList{"1", "4", "3"}));
    shown.setFindText("");
    EXPECT_EQ(numbers(), (QStringList{"1", "4", "3", "2"}));
    EXPECT_EQ(table.Cell(C::Title, 4), "Alpha news");

    // A check writing times while the rows are sorted by them.
    shown.sort(C::Updated, Qt::DescendingOrder);
    EXPECT_EQ(numbers(), (QStringList{"3", "1", "2", "4"}));
    table.SetCell(C::Updated, 4, "05-Jan-2027 10:00:00");
    EXPECT_EQ(numbers(), (QStringList{"4", "3", "1", "2"}));
}

} // namespace
} // namespace koushin
