// Finding a page in the main window: Ctrl+F, what the find shows, and the commands on the rows it
// shows, driven through the keys a user presses.

#include "LoopbackServer.h"
#include "WindowFixture.h"

#include <QAccessible>
#include <QAccessibleInterface>
#include <QAction>
#include <QHeaderView>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QToolButton>

namespace koushin::test {
namespace {

const QByteArray kNov1994 = "Sun, 06 Nov 1994 08:49:37 GMT";

class WindowFind : public WindowFixture {
protected:
    void SetUp() override
    {
        open(settings(), "山歩き日誌,,http://a.example/diary/,http://a.example/diary/new.html\r\n"
                         "猫と暮らす,,http://b.example/cats/,http://b.example/cats/\r\n"
                         "ブログの部屋,,http://c.example/Blog/,http://c.example/rss\r\n"
                         "Diary of Trains,,http://d.example/,http://d.example/\r\n"
                         "町内会,,http://e.example/,http://feed.example/DIARY.xml\r\n"
                         "ＡＢＣ通信,,http://f.example/,http://f.example/\r\n");
        activate();
    }

    // Ctrl+F, then `text` in place of what the field held.
    void find(const QString& text)
    {
        pressOnFocus(Qt::Key_F, Qt::ControlModifier);
        ASSERT_EQ(QApplication::focusWidget(), findEdit(form));
        if (text.isEmpty())
            pressOnFocus(Qt::Key_Backspace);
        else
            typeOnFocus(text);
        ASSERT_EQ(findEdit(form)->text(), text);
    }
    // The list numbers of the pages shown, top to bottom.
    QStringList shownNumbers() const
    {
        QStringList numbers;
        const QAbstractItemModel* model = pageGrid(form)->model();
        for (int r = 0; r < model->rowCount() && !model->index(r, C::Title).data().toString().isEmpty(); ++r)
            numbers << model->headerData(r, Qt::Vertical).toString();
        return numbers;
    }
    // The centre of the `n`th row shown (from 0), wherever it lies in the list.
    QPoint shownRowCentre(int n) const
    {
        return pageGrid(form)->visualRect(pageGrid(form)->model()->index(n, C::Title)).center();
    }
};

TEST_F(WindowFind, ShowsThePagesWhoseTitleOrAddressHoldTheText)
{
    EXPECT_TRUE(findBar(form)->isHidden());
    QAccessibleTableInterface* table = QAccessible::queryAccessibleInterface(pageGrid(form))->tableInterface();
    ASSERT_NE(table, nullptr);
    struct Row {
        const char* name;
        QString text;
        QStringList numbers;
    };
    const Row rows[] = {
        {"in an address, a title, an update address", "diary", {"1", "4", "5"}},
        {"whatever the case", "DIARY", {"1", "4", "5"}},
        {"half-width kana find full-width", "ﾌﾞﾛｸﾞ", {"3"}},
        {"full-width letters found by ASCII", "abc", {"6"}},
        {"part of an address", "cats/", {"2"}},
        {"blanks around the text", "  猫  ", {"2"}},
        {"nothing holds it", "zzz", {}},
        {"an empty field: every page", "", {"1", "2", "3", "4", "5", "6"}},
    };
    for (const Row& row : rows) {
        find(row.text);
        EXPECT_FALSE(findBar(form)->isHidden()) << row.name;
        EXPECT_EQ(shownNumbers(), row.numbers) << row.name;
        EXPECT_EQ(findCountLabel(form)->text(),
                  row.text.isEmpty() ? QString() : QString::number(row.numbers.size()) + " 件")
            << row.name;
        // Assistive tools are told of the same rows, by the same numbers.
        ASSERT_EQ(table->rowCount(), row.numbers.size()) << row.name;
        for (int r = 0; r < table->rowCount(); ++r)
            EXPECT_EQ(table->rowDescription(r), row.numbers[r]) << row.name;
    }
}

TEST_F(WindowFind, TheFindAndTheFilterCombine)
{
    for (const auto& [row, mark] : {std::pair{1, "Update!"}, {2, "Update!"}, {5, "ｴﾗｰ"}})
        form->table().SetCell(C::Mark, row, mark);
    updatedOnlyAction(form)->trigger();
    ASSERT_EQ(shownNumbers(), (QStringList{"1", "2", "5"}));
    find("diary");
    EXPECT_EQ(shownNumbers(), (QStringList{"1", "5"}));
    EXPECT_EQ(findCountLabel(form)->text(), "2 件");
    updatedOnlyAction(form)->trigger();
    EXPECT_EQ(shownNumbers(), (QStringList{"1", "4", "5"}));
    EXPECT_EQ(findCountLabel(form)->text(), "3 件");
    // A page that stops holding the text leaves at once.
    form->table().ReplaceEntry(4, "Trains", "http://d.example/", "http://d.example/");
    EXPECT_EQ(shownNumbers(), (QStringList{"1", "5"}));
    EXPECT_EQ(findCountLabel(form)->text(), "2 件");
}

TEST_F(WindowFind, TheCommandsActOnTheRowsTheUserSees)
{
    find("diary"); // rows 1, 4 and 5
    pressOnFocus(Qt::Key_Return);
    EXPECT_EQ(QApplication::focusWidget(), pageGrid(form)); // on to the rows found
    EXPECT_EQ(pageGrid(form)->selectedRow(), 1);

    // The second row shown is the list's row 4.
    QTest::mouseClick(viewport(), Qt::LeftButton, {}, shownRowCentre(1));
    EXPECT_EQ(pageGrid(form)->selectedRow(), 4);
    QString title;
    whileDialogRuns([&] { title = pageDialog(form)->titleEdit->text(); });
    pressOnFocus(Qt::Key_F2);
    EXPECT_EQ(title, "Diary of Trains");
    activate(); // back from the dialog
    messages.setNextAnswer(false);
    pressOnFocus(Qt::Key_Delete);
    EXPECT_EQ(messages.shown, QStringList{"question 確認: 「Diary of Trains」を削除しますか？"});
    pressOnFocus(Qt::Key_Return);
    QTest::mouseDClick(viewport(), Qt::LeftButton, {}, shownRowCentre(1));
    EXPECT_EQ(opened, (QStringList{"http://d.example/", "http://d.example/"}));

    // Down from the second row shown to the third: the list's row 5.
    pressOnFocus(Qt::Key_Down);
    EXPECT_EQ(pageGrid(form)->selectedRow(), 5);
    // The row menu on the first row shown.
    QContextMenuEvent menu(QContextMenuEvent::Mouse, shownRowCentre(0), viewport()->mapToGlobal(shownRowCentre(0)));
    QApplication::sendEvent(viewport(), &menu);
    ASSERT_TRUE(QTest::qWaitFor([&] { return rowMenu(form)->isVisible(); }));
    rowMenu(form)->hide();
    EXPECT_EQ(pageGrid(form)->selectedRow(), 1);
    rowOpenAction(form)->trigger();
    EXPECT_EQ(opened.last(), "http://a.example/diary/");

    // Delete, answered yes: the row goes, and the list's numbers follow.
    messages.shown.clear();
    messages.setNextAnswer(true);
    QTest::mouseClick(viewport(), Qt::LeftButton, {}, shownRowCentre(1));
    pressOnFocus(Qt::Key_Delete);
    EXPECT_EQ(messages.shown, QStringList{"question 確認: 「Diary of Trains」を削除しますか？"});
    EXPECT_EQ(shownNumbers(), (QStringList{"1", "4"}));
    EXPECT_EQ(form->table().Cell(C::Title, 4), "町内会");
    EXPECT_EQ(pageGrid(form)->selectedRow(), 4);
}

TEST_F(WindowFind, EscapeInTheFieldClosesTheFind)
{
    click(2);
    find("diary");
    EXPECT_EQ(findEdit(form)->placeholderText(), "ﾀｲﾄﾙかｱﾄﾞﾚｽで検索");
    QTest::mouseClick(viewport(), Qt::LeftButton, {}, shownRowCentre(2)); // row 5
    // Ctrl+F again: back in the field, its text ready to be typed over.
    pressOnFocus(Qt::Key_F, Qt::ControlModifier);
    EXPECT_EQ(QApplication::focusWidget(), findEdit(form));
    EXPECT_EQ(findEdit(form)->selectedText(), "diary");

    pressOnFocus(Qt::Key_Escape);
    EXPECT_TRUE(findBar(form)->isHidden());
    EXPECT_TRUE(findEdit(form)->text().isEmpty());
    EXPECT_EQ(shownNumbers(), (QStringList{"1", "2", "3", "4", "5", "6"}));
    EXPECT_EQ(QApplication::focusWidget(), pageGrid(form));
    EXPECT_EQ(pageGrid(form)->selectedRow(), 5); // what was chosen in the find stays chosen

    // Its button closes it too, the text gone with it.
    find("猫");
    QTest::mouseClick(findCloseButton(form), Qt::LeftButton);
    EXPECT_TRUE(findBar(form)->isHidden());
    EXPECT_EQ(shownNumbers().size(), 6);
    pressOnFocus(Qt::Key_F, Qt::ControlModifier);
    EXPECT_TRUE(findEdit(form)->text().isEmpty());
}

TEST_F(WindowFind, EscapeDuringACheckClosesTheFindFirstThenStopsTheCheck)
{
    LoopbackServer server;
    server.page("/fast", kNov1994);
    server.page("/slow", kNov1994, 20000);
    for (int r = 1; r <= 6; ++r)
        form->table().SetCell(C::UpdateUrl, r, server.url(r == 2 ? "/slow" : "/fast"));
    pressOnFocus(Qt::Key_F5);
    ASSERT_TRUE(form->checking());
    find("猫");
    pressOnFocus(Qt::Key_Escape);
    EXPECT_TRUE(findBar(form)->isHidden());
    EXPECT_TRUE(form->checking());
    ASSERT_EQ(QApplication::focusWidget(), pageGrid(form));
    pressOnFocus(Qt::Key_Escape);
    EXPECT_FALSE(form->checking());
    EXPECT_EQ(form->lastCheck().kind, UpdateCheckResult::Kind::Cancelled);
}

TEST_F(WindowFind, APageTheFindWouldHideIsShownWhenRegisteredOrNamedByACheck)
{
    find("猫");
    whileDialogRuns([] {
        typeOnFocus("New");
        pressOnFocus(Qt::Key_Tab);
        typeOnFocus("http://n.example/");
        pressOnFocus(Qt::Key_Return);
    });
    registerAction(form)->trigger();
    activate();
    ASSERT_EQ(form->table().Cell(C::Title, 7), "New");
    EXPECT_TRUE(findBar(form)->isHidden());
    EXPECT_EQ(pageGrid(form)->selectedRow(), 7);
    EXPECT_TRUE(viewport()->rect().contains(pageGrid(form)->visualRect(pageGrid(form)->indexOf(7, C::Title))));

    LoopbackServer server;
    server.page("/a", kNov1994);
    server.respond("/gone", "HTTP/1.0 404 Not Found\r\n\r\n");
    for (int r = 1; r <= 7; ++r)
        form->table().SetCell(C::UpdateUrl, r, server.url(r == 4 ? "/gone" : "/a"));
    find("猫");
    checkAction(form)->trigger();
    ASSERT_TRUE(QTest::qWaitFor([&] { return !form->checking(); }, 10000));
    ASSERT_EQ(form->lastCheck().failedRow, 4);
    EXPECT_TRUE(findBar(form)->isHidden());
    EXPECT_EQ(pageGrid(form)->selectedRow(), 4);
    EXPECT_TRUE(pageGrid(form)->indexOf(4, C::Title).isValid());
}

TEST_F(WindowFind, TheBarTakesTheBandBelowTheGridAndItsControlsHaveNames)
{
    const QRect grid = pageGrid(form)->geometry();
    find("diary");
    QApplication::processEvents();
    EXPECT_EQ(pageGrid(form)->geometry(), grid); // the band below it has room
    const QRect bar = findBar(form)->geometry();
    EXPECT_GT(bar.top(), grid.bottom());
    EXPECT_LE(bar.bottom(), gridPanel(form)->height() - 4);
    EXPECT_EQ(bar.left(), grid.left());
    EXPECT_EQ(bar.width(), grid.width());
    EXPECT_TRUE(findEdit(form)->isVisible());

    EXPECT_EQ(QAccessible::queryAccessibleInterface(findEdit(form))->text(QAccessible::Name), "ﾍﾟｰｼﾞを検索");
    for (QWidget* control : findBar(form)->findChildren<QWidget*>()) {
        if (!qobject_cast<QAbstractButton*>(control) && !qobject_cast<QLineEdit*>(control))
            continue;
        EXPECT_FALSE(QAccessible::queryAccessibleInterface(control)->text(QAccessible::Name).isEmpty())
            << control->metaObject()->className();
    }
    EXPECT_EQ(findAction(form)->shortcut(), QKeySequence(QKeySequence::Find));
    EXPECT_TRUE(viewMenu(form)->actions().contains(findAction(form)));
    pressOnFocus(Qt::Key_Escape);
    EXPECT_EQ(pageGrid(form)->geometry(), grid);
}

} // namespace
} // namespace koushin::test

namespace koushin::test {
namespace {

// Under what a find found, no empty rows: they would look like more pages found. Without a find the
// grid is filled as before.
TEST_F(WindowFind, NoEmptyRowsShowUnderWhatItFound)
{
    const int filled = pageGrid(form)->model()->rowCount();
    ASSERT_GT(filled, 6);
    find("diary");
    EXPECT_EQ(pageGrid(form)->model()->rowCount(), 3);
    find("zzz");
    EXPECT_EQ(pageGrid(form)->model()->rowCount(), 0);
    pressOnFocus(Qt::Key_Escape);
    EXPECT_EQ(pageGrid(form)->model()->rowCount(), filled);
}

// Escape in the list closes the find too, when no check takes it.
TEST_F(WindowFind, EscapeInTheListClosesTheFind)
{
    find("diary");
    pressOnFocus(Qt::Key_Down); // on to the rows found
    pressOnFocus(Qt::Key_Down);
    ASSERT_EQ(QApplication::focusWidget(), pageGrid(form));
    ASSERT_EQ(pageGrid(form)->selectedRow(), 4);
    pressOnFocus(Qt::Key_Escape);
    EXPECT_TRUE(findBar(form)->isHidden());
    EXPECT_EQ(shownNumbers(), (QStringList{"1", "2", "3", "4", "5", "6"}));
    EXPECT_EQ(QApplication::focusWidget(), pageGrid(form));
    EXPECT_EQ(pageGrid(form)->selectedRow(), 4);
}

// A page changed so that the find no longer holds it closes the find; the filter, which still shows
// it by its mark, stays on. Only a new page, which has no mark, turns the filter off.
TEST_F(WindowFind, AChangedPageTheFindHidesClosesTheFindNotTheFilter)
{
    for (const int row : {1, 2, 5})
        form->table().SetCell(C::Mark, row, "Update!");
    updatedOnlyAction(form)->trigger();
    find("diary"); // rows 1 and 5
    pressOnFocus(Qt::Key_Return);
    ASSERT_EQ(pageGrid(form)->selectedRow(), 1);
    whileDialogRuns([] {
        pressOnFocus(Qt::Key_A, Qt::ControlModifier);
        typeOnFocus("Hills");
        pressOnFocus(Qt::Key_Tab);
        pressOnFocus(Qt::Key_A, Qt::ControlModifier);
        typeOnFocus("http://a.example/hills/");
        pressOnFocus(Qt::Key_Tab);
        pressOnFocus(Qt::Key_A, Qt::ControlModifier);
        typeOnFocus("http://a.example/hills/new.html");
        pressOnFocus(Qt::Key_Return);
    });
    pressOnFocus(Qt::Key_F2);
    activate();
    ASSERT_EQ(form->table().Cell(C::Title, 1), "Hills");
    EXPECT_TRUE(findBar(form)->isHidden());
    EXPECT_TRUE(updatedOnlyAction(form)->isChecked());
    EXPECT_EQ(shownNumbers(), (QStringList{"1", "2", "5"}));
    EXPECT_EQ(pageGrid(form)->selectedRow(), 1);
}

} // namespace
} // namespace koushin::test
