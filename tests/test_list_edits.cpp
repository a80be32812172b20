// The list's edits undone and done again, over the page table alone.

#include "QtPrinters.h"

#include "core/Error.h"
#include "ui/ListEdits.h"

#include <QSignalSpy>

#include <gtest/gtest.h>

#include <functional>

namespace koushin {
namespace {

using C = PageTable::Column;

// Every row of the table, all five cells, the empty rows too.
QStringList snapshot(const PageTable& table)
{
    QStringList rows;
    for (int r = 1; r <= PageTable::kEntryRows; ++r) {
        const PageTable::Row& cells = table.RowAt(r);
        rows << QStringList(cells.begin(), cells.end()).join(u'|');
    }
    return rows;
}

std::string errorOf(const std::function<void()>& action)
{
    try {
        action();
    } catch (const Error& e) {
        return e.what();
    }
    return {};
}

class Edits : public testing::Test {
protected:
    void SetUp() override
    {
        // Six pages, each with a time and every other one with a mark, as a check leaves them.
        for (int i = 1; i <= 6; ++i) {
            const QString n = QString::number(i);
            table.AddEntry("T" + n, "http://u" + n + "/", "http://v" + n + "/");
            table.SetCell(C::Updated, i, QStringLiteral("0%1-Jan-2027 10:00:00").arg(i));
            if (i % 2 == 0)
                table.SetCell(C::Mark, i, "Update!");
        }
    }

    PageTable table;
    ListEdits edits{table};
};

// Each command of the list, then every one of them undone back to the first list and done again up
// to the last: the whole table as it was at each point, marks and times included.
TEST_F(Edits, EveryCommandUndoesAndRedoesToTheSameTable)
{
    struct Step {
        const char* name;
        std::function<void()> make;
        QString text; // as the status line names it
    };
    const std::vector<Step> steps = {
        {"register",
         [&] {
             edits.addPages({{"New", "http://new/", "http://new/"}}, "登録");
         },
         "7 行目「New」の登録"},
        {"modify",
         [&] {
             edits.changePage(2, {"T2b", "http://u2b/", "http://u2b/feed"});
         },
         "2 行目「T2」の修正"},
        {"delete one", [&] { edits.deletePages({3}); }, "3 行目「T3」の削除"},
        {"delete several",
         [&] {
             edits.deletePages({5, 1, 3});
         },
         "3 件の削除"},
        {"import",
         [&] {
             edits.addPages({{"A", "http://a/", "http://a/"}, {"B", "http://b/", "http://b/"}}, "取り込み");
         },
         "2 件の取り込み"},
        {"delete the last", [&] { edits.deletePages({5}); }, "5 行目「B」の削除"},
    };
    QList<QStringList> tables = {snapshot(table)};
    for (const Step& step : steps) {
        SCOPED_TRACE(step.name);
        step.make();
        EXPECT_EQ(edits.undoText(), step.text);
        tables << snapshot(table);
        EXPECT_NE(tables.last(), tables[tables.size() - 2]);
    }
    EXPECT_EQ(table.Cell(C::Title, 1), "T2b");
    EXPECT_EQ(table.Cell(C::Mark, 1), "Update!"); // moved up with its page

    QSignalSpy stepped(&edits, &ListEdits::stepped);
    for (qsizetype i = steps.size(); i > 0; --i) {
        SCOPED_TRACE(steps[i - 1].name);
        ASSERT_TRUE(edits.canUndo());
        edits.undo();
        EXPECT_EQ(snapshot(table), tables[i - 1]);
        ASSERT_EQ(stepped.size(), 1);
        EXPECT_EQ(stepped.takeFirst().at(1).toString(), steps[i - 1].text);
    }
    EXPECT_FALSE(edits.canUndo());
    for (qsizetype i = 0; i < qsizetype(steps.size()); ++i) {
        SCOPED_TRACE(steps[i].name);
        ASSERT_TRUE(edits.canRedo());
        edits.redo();
        EXPECT_EQ(snapshot(table), tables[i + 1]);
    }
    EXPECT_FALSE(edits.canRedo());
}

// A check between a delete and its undo: what it wrote stays with the pages it wrote it for.
TEST_F(Edits, MarksAndTimesWrittenSinceStayWithTheirPages)
{
    edits.deletePages({2});
    table.SetCell(C::Mark, 3, "ｴﾗｰ"); // T4, now in row 3
    table.SetCell(C::Updated, 3, "09-Jan-2027 10:00:00");
    edits.undo();
    EXPECT_EQ(table.Cell(C::Title, 2), "T2");
    EXPECT_EQ(table.Cell(C::Mark, 2), "Update!"); // as it was when deleted
    EXPECT_EQ(table.Cell(C::Title, 4), "T4");
    EXPECT_EQ(table.Cell(C::Mark, 4), "ｴﾗｰ");
    EXPECT_EQ(table.Cell(C::Updated, 4), "09-Jan-2027 10:00:00");

    // A modify undone gives back the texts only.
    edits.changePage(4, {"T4b", "http://u4b/", "http://v4b/"});
    table.SetCell(C::Mark, 4, "Update!");
    edits.undo();
    EXPECT_EQ(table.Cell(C::Title, 4), "T4");
    EXPECT_EQ(table.Cell(C::UpdateUrl, 4), "http://v4/");
    EXPECT_EQ(table.Cell(C::Mark, 4), "Update!");
}

TEST_F(Edits, ARefusedEditIsNoStep)
{
    const QStringList before = snapshot(table);
    // The third page cannot go into the file: the first two do not stay either.
    EXPECT_EQ(errorOf([&] {
                  edits.addPages({{"A", "http://a/", "http://a/"},
                                  {"B", "http://b/", "http://b/"},
                                  {"C,D", "http://c/", "http://c/"}},
                                 "取り込み");
              }),
              "ﾎｰﾑﾍﾟｰｼﾞﾀｲﾄﾙに「,」(ｶﾝﾏ) は使えません");
    EXPECT_EQ(errorOf([&] {
                  edits.changePage(1, {"T1", "http://a,b/", "http://a/"});
              }),
              "URLに「,」(ｶﾝﾏ) は使えません");
    EXPECT_EQ(snapshot(table), before);
    EXPECT_FALSE(edits.canUndo());

    // Nor are pages beyond the table's room, nor a delete of empty rows.
    for (int i = 7; i <= PageTable::kEntryRows; ++i)
        table.AddEntry("X", "http://x/", "http://x/");
    const QStringList full = snapshot(table);
    EXPECT_EQ(errorOf([&] {
                  edits.addPages({{"Y", "http://y/", "http://y/"}}, "登録");
              }),
              "登録できるﾎｰﾑﾍﾟｰｼﾞは 299 件までです");
    table.RemoveEntry(299);
    edits.deletePages({299, 0, 300});
    EXPECT_FALSE(edits.canUndo());

    // A delete of a full table's pages undone fills it again.
    edits.addPages({{"Y", "http://y/", "http://y/"}}, "登録");
    edits.deletePages({1, 299});
    edits.undo();
    EXPECT_EQ(snapshot(table).mid(1, 297), full.mid(1, 297));
    EXPECT_EQ(table.Cell(C::Title, 299), "Y");
    EXPECT_EQ(table.Cell(C::Title, 1), "T1");
}

// What keeps a row's number elsewhere (where a check stopped) hears of every row that came or went,
// and an undo or a redo says where it acted.
TEST_F(Edits, RowsThatComeAndGoAreTold)
{
    QSignalSpy removed(&edits, &ListEdits::entriesRemoved);
    QSignalSpy inserted(&edits, &ListEdits::entriesPutBack);
    QSignalSpy stepped(&edits, &ListEdits::stepped);
    // The rows of the one signal a spy has had since the last call.
    auto rowsOf = [](QSignalSpy& spy) {
        EXPECT_EQ(spy.size(), 1);
        return spy.isEmpty() ? QList<int>{} : spy.takeFirst().at(0).value<QList<int>>();
    };
    edits.deletePages({4, 2});
    EXPECT_EQ(rowsOf(removed), (QList<int>{2, 4}));
    edits.undo();
    EXPECT_EQ(rowsOf(inserted), (QList<int>{2, 4}));
    ASSERT_EQ(stepped.size(), 1);
    QList<QVariant> step = stepped.takeFirst();
    EXPECT_EQ(step.at(0).value<QList<int>>(), (QList<int>{2, 4}));
    EXPECT_EQ(step.at(1).toString(), "2 件の削除");
    EXPECT_TRUE(step.at(2).toBool());
    edits.redo();
    EXPECT_EQ(rowsOf(removed), (QList<int>{2, 4}));
    ASSERT_EQ(stepped.size(), 1);
    EXPECT_FALSE(stepped.takeFirst().at(2).toBool());

    edits.addPages({{"A", "http://a/", "http://a/"}, {"B", "http://b/", "http://b/"}}, "取り込み");
    EXPECT_TRUE(inserted.isEmpty()); // after the last entry: no row moved
    edits.undo();
    EXPECT_EQ(rowsOf(removed), (QList<int>{5, 6}));
    EXPECT_TRUE(removed.isEmpty());
    EXPECT_TRUE(inserted.isEmpty());

    // A new step after an undo: there is nothing left to do again.
    EXPECT_TRUE(edits.canRedo());
    edits.changePage(1, {"T1b", "http://u1/", "http://v1/"});
    EXPECT_FALSE(edits.canRedo());
}

} // namespace
} // namespace koushin
