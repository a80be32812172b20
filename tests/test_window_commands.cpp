// The main window's commands as a user meets them: the entry dialog's keystrokes, finding the updated
// pages, opening them, the keys, and what assistive tools are told.

#include "LoopbackServer.h"
#include "WindowFixture.h"

#include "ui/MessageBoxes.h"
#include "ui/ShownPages.h"
#include "ui/UiFont.h"

#include <QAccessible>
#include <QAccessibleInterface>
#include <QAction>
#include <QCheckBox>
#include <QContextMenuEvent>
#include <QHeaderView>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QMessageBox>
#include <QPushButton>
#include <QScrollBar>
#include <QSignalSpy>
#include <QTextDocument>
#include <QToolButton>
#include <QToolTip>

namespace koushin::test {
namespace {

// Drives the main window through key presses, mouse clicks and triggered actions, then reads back
// the page table, the grid, the recorded messages and the accessibility interfaces. List rows
// count from 1 and rows of the grid's model from 0, so indexOf and shownPages translate wherever a
// filter may hide rows. Steps inside a dialog and answers to questions are queued before the key
// or action that opens them, because that call comes back after the dialog or question has closed.
// The parameterized suites hand one test body a table of ways to close, delete or scroll.
const QByteArray kNov1994 = "Sun, 06 Nov 1994 08:49:37 GMT";

class WindowCommands : public WindowFixture {
protected:
    void SetUp() override { open(settings(), entries(6)); }

    // Writes one mark per list row from row 1 on. Rows past the end of the given list keep the
    // mark they had, so a caller that needs a known state passes six values.
    void setMarks(const QStringList& marks)
    {
        for (int r = 1; r <= marks.size(); ++r)
            form->table().SetCell(C::Mark, r, marks[r - 1]);
    }
};

// Each way the dialog can close: the next 登録 must still take what is typed, from its first key.
struct Closing {
    // Also becomes the suffix of the test's name, where googletest takes letters and digits but no
    // spaces.
    const char* name;
    // Runs while the dialog is open and has to leave it closed; otherwise the trigger that opened
    // it would not return.
    std::function<void(PageDialog&)> close;
};

// googletest finds this by argument-dependent lookup and prints the name in failures, in place of
// the struct's raw bytes.
void PrintTo(const Closing& c, std::ostream* os)
{
    *os << c.name;
}

class DialogClosedBy : public WindowCommands, public testing::WithParamInterface<Closing> {};

// Opens the dialog twice. The first run fills it and closes it in the way under test; the second
// types blind, so focus left on a button or a later field would swallow or misplace the first
// letters.
TEST_P(DialogClosedBy, TheNextRegisterTakesEveryKeystroke)
{
    whileDialogRuns([&] {
        PageDialog& dialog = *pageDialog(form);
        dialog.titleEdit->setText("First");
        dialog.urlEdit->setText("http://first/");
        GetParam().close(dialog);
        // Checked within the queued steps, so the dialog must be gone as soon as the closing input
        // has been handled.
        EXPECT_FALSE(dialog.isVisible());
    });
    registerAction(form)->trigger();
    // The first dialog may have left a message, as the refused entry does; the check at the end
    // concerns the second dialog alone.
    messages.shown.clear();

    activate();
    whileDialogRuns([] {
        // No field is given the focus first: the keys go wherever the dialog puts it on opening,
        // which must be the title.
        typeKeys("News");
        press(Qt::Key_Tab);
        typeKeys("http://news/");
        press(Qt::Key_Return);
    });
    QTest::keyClick(pageGrid(form), Qt::Key_Insert);
    // The OK endings leave "First" in row 7, so "News" lands in row 8. After a cancel or Escape
    // row 7 is still free and "News" takes it.
    const int row = form->table().Cell(C::Title, 7) == "First" ? 8 : 7;
    EXPECT_EQ(form->table().Cell(C::Title, row), "News");
    EXPECT_EQ(form->table().Cell(C::Url, row), "http://news/");
    // Just a title and an address were typed; the update address left blank ends up equal to the
    // address.
    EXPECT_EQ(form->table().Cell(C::UpdateUrl, row), "http://news/");
    EXPECT_FALSE(pageDialog(form)->isVisible());
    EXPECT_TRUE(messages.shown.isEmpty()) << messages.shown.join('\n').toStdString();
}

INSTANTIATE_TEST_SUITE_P(
    Dialog, DialogClosedBy,
    testing::Values(Closing{"OkByMouse", [](PageDialog& d) { QTest::mouseClick(d.okButton, Qt::LeftButton); }},
                    Closing{"OkByEnterInTheLastField",
                            [](PageDialog& d) {
                                d.updateUrlEdit->setFocus();
                                QTest::keyClick(d.updateUrlEdit, Qt::Key_Return);
                            }},
                    Closing{"CancelByMouse", [](PageDialog& d) { QTest::mouseClick(d.cancelButton, Qt::LeftButton); }},
                    Closing{"EscapeInTheAddress",
                            [](PageDialog& d) {
                                d.urlEdit->setFocus();
                                QTest::keyClick(d.urlEdit, Qt::Key_Escape);
                            }},
                    Closing{"EscapeAfterARefusal",
                            [](PageDialog& d) {
                                // The line break in the update address is what gets the entry
                                // refused. Return then leaves the dialog open, and Escape goes to
                                // whichever widget has the focus after the refusal.
                                d.updateUrlEdit->setText("http://x/\nnew");
                                QTest::keyClick(d.titleEdit, Qt::Key_Return);
                                pressOnFocus(Qt::Key_Escape);
                            }}),
    [](const testing::TestParamInfo<Closing>& info) { return std::string(info.param.name); });

// Tries to confirm an incomplete entry, checks that the focus is on the field named in the
// message, then completes the entry from there so that the dialog can close.
TEST_F(WindowCommands, AnEmptyTitleOrAddressKeepsTheDialogOpenOnIt)
{
    struct Row {
        const char* name;
        QString title, url;
        // A pointer to member lets the table name a field without a dialog at hand; it is resolved
        // against the open dialog with dialog.*row.field.
        QLineEdit* PageDialog::*field;
        QString message;
    };
    const Row rows[] = {
        {"no title", "", "http://x/", &PageDialog::titleEdit, "error: ﾎｰﾑﾍﾟｰｼﾞﾀｲﾄﾙを入力してください."},
        {"no address", "X", "", &PageDialog::urlEdit, "error: URLを入力してください."},
        {"neither", "", "", &PageDialog::titleEdit, "error: ﾎｰﾑﾍﾟｰｼﾞﾀｲﾄﾙを入力してください."},
    };
    for (const Row& row : rows) {
        messages.shown.clear();
        // Carries the result out of the queued steps. If the dialog closed too early, they return
        // before typing, as the keys would go to some other widget, and the failure is reported
        // after the trigger.
        bool stayed = false;
        whileDialogRuns([&] {
            PageDialog& dialog = *pageDialog(form);
            dialog.titleEdit->setText(row.title);
            dialog.urlEdit->setText(row.url);
            QTest::mouseClick(dialog.okButton, Qt::LeftButton);
            stayed = dialog.isVisible();
            if (!stayed)
                return;
            EXPECT_EQ(QApplication::focusWidget(), dialog.*row.field) << row.name;
            EXPECT_EQ(messages.shown, QStringList{row.message}) << row.name;
            // Typed there, it goes in.
            typeKeys("Z");
            // With both fields empty, "Z" fills the title and the address is still missing, so
            // Return would be refused again and the dialog would stay open. In the other two cases
            // the address is filled by now.
            if (dialog.urlEdit->text().isEmpty())
                dialog.urlEdit->setText("http://z/");
            press(Qt::Key_Return);
        });
        registerAction(form)->trigger();
        EXPECT_TRUE(stayed) << row.name;
        // The "Z" went into the field that had the focus: it is the title where that was empty,
        // while "no address" keeps its title "X".
        EXPECT_EQ(form->table().Cell(C::Title, 7), row.title.isEmpty() ? "Z" : row.title) << row.name;
        // Frees row 7 again, so that the next case's entry lands there too.
        form->table().RemoveEntry(7);
    }
}

TEST_F(WindowCommands, FieldsHoldAnyLengthTheListCan)
{
    // QLineEdit cuts its text at 32767 characters by default, so 40000 shows whether that limit
    // was raised.
    const QString longTitle(40000, u'題');
    form->table().SetCell(C::Title, 2, longTitle);
    click(2);
    // Confirms the change without typing. The title goes from the table into the field and back,
    // so a field that cut it would store the shorter text.
    whileDialogRuns([] { press(Qt::Key_Return); });
    QTest::keyClick(pageGrid(form), Qt::Key_F2);
    EXPECT_EQ(form->table().Cell(C::Title, 2).size(), 40000);

    const QString longPath = "/" + QString(40000, u'p');
    reportPathEdit(form)->setText(longPath);
    EXPECT_EQ(reportPathEdit(form)->text(), longPath);
}

TEST_F(WindowCommands, APageTheDesktopCannotOpenIsToldAbout)
{
    // Makes the fixture report that opening failed. The address is still recorded in opened, so
    // the attempt and the message can both be checked.
    desktopOpens = false;
    QTest::mouseDClick(viewport(), Qt::LeftButton, {}, cellCentre(2));
    EXPECT_EQ(opened, QStringList{"http://u2/"});
    EXPECT_EQ(messages.shown, QStringList{"error: ﾌﾞﾗｳｻﾞで開けませんでした: http://u2/."});
}

// Marks must match exactly to count as updated: "update!" and "Update! " with its trailing space
// stay hidden, while the error mark is shown like "Update!". Rows 2, 3 and 6 remain.
TEST_F(WindowCommands, TheFilterShowsTheUpdatedRowsAndEverythingSpeaksOfTheListsRows)
{
    struct Row {
        QString mark;
        bool shown;
    };
    const Row rows[] = {{"", false},        {"Update!", true},   {"ｴﾗｰ", true},
                        {"update!", false}, {"Update! ", false}, {"Update!", true}};
    QStringList marks;
    QStringList expected;
    for (int r = 1; r <= 6; ++r) {
        marks << rows[r - 1].mark;
        if (rows[r - 1].shown)
            expected << "T" + QString::number(r);
    }
    // A page without an address is still an entry, not a place for the next one.
    form->table().SetCell(C::Url, 1, "");
    setMarks(marks);
    // Row 5 has the mark with the trailing space, so turning the filter on hides the selected row.
    click(5);
    updatedOnlyAction(form)->trigger();
    EXPECT_TRUE(updatedOnlyAction(form)->isChecked());
    const QStringList titles = shownTitles();
    EXPECT_EQ(titles.mid(0, expected.size()), expected);
    // The model goes on below the entries with blank rows; past the expected titles nothing but
    // blanks may follow.
    EXPECT_TRUE(titles.mid(expected.size()).join("").isEmpty()) << titles.join(',').toStdString();
    // The selected row left the grid: the commands now act on the first row shown.
    QCoreApplication::processEvents();
    EXPECT_EQ(pageGrid(form)->selectedRow(), 2);

    // The second row shown is the list's row 3: the commands act on that one.
    click(3);
    EXPECT_EQ(pageGrid(form)->selectedRow(), 3);
    messages.setNextAnswer(true);
    QTest::keyClick(pageGrid(form), Qt::Key_Delete);
    EXPECT_EQ(messages.shown, QStringList{"question 確認: 「T3」を削除しますか？"});
    // The delete took the list's row 3, though it was the second row shown. T4 moved up into its
    // place and row 6 is now empty.
    EXPECT_EQ(form->table().Cell(C::Title, 3), "T4");
    EXPECT_EQ(form->table().Cell(C::Title, 6), "");
    EXPECT_EQ(shownTitles().mid(0, 2), (QStringList{"T2", "T6"}));

    updatedOnlyAction(form)->trigger();
    // The five remaining entries come back in list order, and the sixth place is a blank row.
    EXPECT_EQ(shownTitles().mid(0, 6), (QStringList{"T1", "T2", "T4", "T5", "T6", ""}));
}

TEST_F(WindowCommands, TheRowNumbersAreTheListsOwnAndSelectTheirRow)
{
    setMarks({"", "Update!", "ｴﾗｰ", "", "", "Update!"});
    QHeaderView* numbers = pageGrid(form)->verticalHeader();
    ASSERT_TRUE(numbers->isVisible());
    // Fetched once and used across both filter states, so the interface has to follow the grid's
    // model as it changes.
    QAccessibleTableInterface* table = QAccessible::queryAccessibleInterface(pageGrid(form))->tableInterface();
    ASSERT_NE(table, nullptr);
    struct Row {
        const char* name;
        bool updatedOnly;
        QStringList numbers; // of the rows shown, then blank for the empty rows
        int clicked;         // the second number shown
    };
    const Row rows[] = {
        {"all pages", false, {"1", "2", "3", "4", "5", "6"}, 2},
        {"updated only", true, {"2", "3", "6"}, 3},
    };
    for (const Row& row : rows) {
        form->setUpdatedOnly(row.updatedOnly);
        const QAbstractItemModel* model = pageGrid(form)->model();
        QStringList shown;
        QStringList told;
        // Runs over the blank rows too: their header text and their accessible description must
        // both be empty.
        for (int r = 0; r < model->rowCount(); ++r) {
            shown << model->headerData(r, Qt::Vertical).toString();
            told << table->rowDescription(r);
        }
        EXPECT_EQ(shown.mid(0, row.numbers.size()), row.numbers) << row.name;
        EXPECT_TRUE(shown.mid(row.numbers.size()).join("").isEmpty()) << shown.join(',').toStdString();
        EXPECT_EQ(told, shown) << row.name;

        // A click on a number selects its row, for the commands too.
        const QPoint at(numbers->width() / 2, numbers->sectionViewportPosition(1) + numbers->sectionSize(1) / 2);
        // Section 1 is the second row shown. With the filter on the rows shown are 2, 3 and 6, so
        // the click must select list row 3, not row 2.
        QTest::mouseClick(numbers->viewport(), Qt::LeftButton, {}, at);
        EXPECT_EQ(pageGrid(form)->selectedRow(), row.clicked) << row.name;
        EXPECT_EQ(pageGrid(form)->selectionModel()->selectedRows().size(), 1) << row.name;
        // No keeps the entry, so the next round starts from the same six; the question's title
        // alone tells which row the command took.
        messages.setNextAnswer(false);
        QTest::keyClick(pageGrid(form), Qt::Key_Delete);
        EXPECT_EQ(messages.shown,
                  QStringList{"question 確認: 「T" + QString::number(row.clicked) + "」を削除しますか？"})
            << row.name;
        messages.shown.clear();
    }
    form->setUpdatedOnly(false);

    // An empty row that becomes an entry keeps its place and gets its number; the header, as wide as
    // the highest number, stays as wide as it was.
    const int width = numbers->width();
    // The new entry fills a row that the grid already had as a blank one, so this signal is what
    // tells the header that the row now has a number.
    QSignalSpy told(pageGrid(form)->model(), &QAbstractItemModel::headerDataChanged);
    form->table().AddEntry("T7", "http://u7/", "http://u7/");
    EXPECT_FALSE(told.isEmpty());
    EXPECT_EQ(pageGrid(form)->model()->headerData(6, Qt::Vertical).toString(), "7");
    // Takes the list from one-digit to three-digit numbers, which would widen a header sized to
    // the numbers it currently shows.
    for (int r = 8; r <= 150; ++r)
        form->table().AddEntry("E", "http://e/", "http://e/");
    QCoreApplication::processEvents();
    EXPECT_EQ(numbers->width(), width);
    // Bold digits need more room than plain ones, so the width is measured against the bold font.
    QFont bold = numbers->font();
    bold.setBold(true);
    EXPECT_GT(width, QFontMetrics(bold).horizontalAdvance("299"));
}

TEST_F(WindowFixture, TheFilterBringsTheSelectedRowIntoView)
{
    open(settings(), entries(60));
    // Three marked rows spread over sixty entries: near the top, in the middle and near the end.
    // With the filter on they are the model's rows 0, 1 and 2.
    for (const int r : {3, 20, 58})
        form->table().SetCell(C::Mark, r, "Update!");
    struct Row {
        const char* name;
        int selected;      // before the filter, with the grid scrolled to its end
        int selectedAfter; // 0: as before
    };
    for (const Row row : {Row{"hidden: the first updated row", 1, 3}, Row{"shown: itself", 58, 0}}) {
        pageGrid(form)->selectOnly(row.selected);
        // Scrolls away from row 1 before the filter changes, so the row in view afterwards was
        // brought there by the filter and not by the selection.
        pageGrid(form)->verticalScrollBar()->triggerAction(QAbstractSlider::SliderToMaximum);
        updatedOnlyAction(form)->trigger();
        const int selected = row.selectedAfter ? row.selectedAfter : row.selected;
        EXPECT_EQ(pageGrid(form)->selectedRow(), selected) << row.name;
        const QRect shown = pageGrid(form)->visualRect(pageGrid(form)->indexOf(selected, C::Title));
        EXPECT_TRUE(viewport()->rect().contains(shown)) << row.name;
        // The selection model counts the rows shown: list row 58 is model row 2 while the filter
        // is on, hence the detour through indexOf.
        EXPECT_TRUE(pageGrid(form)->selectionModel()->isRowSelected(pageGrid(form)->indexOf(selected, 0).row(), {}))
            << row.name;
        // All rows again: the selected one, far down now, stays in view.
        updatedOnlyAction(form)->trigger();
        // Computed anew, because the filter's change gives the same list row another model row and
        // another place on the screen.
        const QRect back = pageGrid(form)->visualRect(pageGrid(form)->indexOf(selected, C::Title));
        EXPECT_TRUE(viewport()->rect().contains(back)) << row.name;
    }
}

TEST_F(WindowCommands, ACheckThatStopsAtAHiddenRowShowsItByItsListNumber)
{
    LoopbackServer server;
    server.page("/a", kNov1994);
    server.respond("/undated", "HTTP/1.0 404 Not Found\r\n\r\n");
    // Row 4 answers 404 and the others have a date. The settings here do not ask to go on after a
    // failure, so the check ends at row 4.
    for (int r = 1; r <= 6; ++r)
        form->table().SetCell(C::UpdateUrl, r, server.url(r == 4 ? "/undated" : "/a"));
    // Row 2 alone is marked, so row 4 is hidden when the check starts and has to appear because of
    // the check.
    setMarks({"", "Update!"});
    updatedOnlyAction(form)->trigger();
    form->checkUpdates();
    // The check runs on the event loop, so the test must keep it turning. Waiting for the end also
    // lets the check finish before the local server is destroyed.
    ASSERT_TRUE(QTest::qWaitFor([&] { return !form->checking(); }, 10000));
    ASSERT_EQ(messages.shown.size(), 1);
    EXPECT_TRUE(messages.shown[0].startsWith("error: 4 行目「T4」: ")) << messages.shown[0].toStdString();
    EXPECT_EQ(pageGrid(form)->selectedRow(), 4);
    // Shown with the filter on: the row that stopped the check is marked 「ｴﾗｰ」 now.
    EXPECT_EQ(form->table().Cell(C::Mark, 4), "ｴﾗｰ");
    EXPECT_TRUE(updatedOnlyAction(form)->isChecked());
    EXPECT_TRUE(pageGrid(form)->indexOf(4, C::Title).isValid());
    EXPECT_TRUE(pageGrid(form)->selectionModel()->isRowSelected(pageGrid(form)->indexOf(4, 0).row(), {}));
}

TEST_F(WindowCommands, OpenAllOpensTheUpdatedPagesAskingFirstWhenMany)
{
    struct Row {
        const char* name;
        QStringList marks;
        // Queued before the action runs. An empty list means that no question is expected, which
        // the comparison of messages confirms.
        QList<bool> answers; // to the questions, in order
        QStringList opened;
        QStringList shown;
    };
    const QString many = "question 確認: 更新されたﾍﾟｰｼﾞ 6 件をすべてﾌﾞﾗｳｻﾞで開きますか？";
    // The cases sit on both sides of the limit: five pages open without a word, six bring one
    // question, and No opens none of them.
    const Row rows[] = {
        {"none", {"", "ｴﾗｰ"}, {}, {}, {"info: 更新されたﾍﾟｰｼﾞはありません"}},
        {"two", {"", "Update!", "ｴﾗｰ", "Update!"}, {}, {"http://u2/", "http://u4/"}, {}},
        {"five",
         {"Update!", "Update!", "Update!", "Update!", "Update!"},
         {},
         {"http://u1/", "http://u2/", "http://u3/", "http://u4/", "http://u5/"},
         {}},
        {"six, yes",
         {"Update!", "Update!", "Update!", "Update!", "Update!", "Update!"},
         {true},
         {"http://u1/", "http://u2/", "http://u3/", "http://u4/", "http://u5/", "http://u6/"},
         {many}},
        {"six, no", {"Update!", "Update!", "Update!", "Update!", "Update!", "Update!"}, {false}, {}, {many}},
    };
    for (const Row& row : rows) {
        // Blanks go in first because setMarks leaves the rows past its list alone; a mark left
        // from an earlier case would otherwise be counted.
        setMarks({"", "", "", "", "", ""});
        setMarks(row.marks);
        opened.clear();
        messages.shown.clear();
        for (const bool answer : row.answers)
            messages.setNextAnswer(answer);
        openUpdatedAction(form)->trigger();
        EXPECT_EQ(opened, row.opened) << row.name;
        EXPECT_EQ(messages.shown, row.shown) << row.name;
    }

    // An updated page without an address is passed over, and the rest still opened.
    setMarks({"Update!", "Update!", "Update!", "", "", ""});
    form->table().SetCell(C::Url, 2, "");
    opened.clear();
    messages.shown.clear();
    openUpdatedAction(form)->trigger();
    EXPECT_EQ(opened, (QStringList{"http://u1/", "http://u3/"}));
    EXPECT_TRUE(messages.shown.isEmpty()) << messages.shown.join('\n').toStdString();

    // A page that is not on the web is asked about as always; a desktop that fails is told once.
    setMarks({"Update!", "Update!", "Update!", "", "", ""});
    form->table().SetCell(C::Url, 2, "file:///etc/passwd");
    opened.clear();
    messages.shown.clear();
    // No to this one page passes over it alone: the third page is still opened after it.
    messages.setNextAnswer(false);
    openUpdatedAction(form)->trigger();
    EXPECT_EQ(opened, (QStringList{"http://u1/", "http://u3/"}));
    ASSERT_EQ(messages.shown.size(), 1);
    EXPECT_TRUE(messages.shown[0].startsWith("question(No) 確認: 「file:///etc/passwd」は"));

    desktopOpens = false;
    opened.clear();
    messages.shown.clear();
    // The first failure ends the run: u1 is tried, u3 is not, and the question about row 2 does
    // not come up, so the one message is the error.
    messages.setNextAnswer(false);
    openUpdatedAction(form)->trigger();
    EXPECT_EQ(opened, QStringList{"http://u1/"});
    EXPECT_EQ(messages.shown, QStringList{"error: ﾌﾞﾗｳｻﾞで開けませんでした: http://u1/."});
}

// Each key does what its command does, on the selected row.
TEST_F(WindowCommands, TheKeysPeopleExpect)
{
    // Several keys share one outcome, so each outcome is checked once in the switch below and the
    // table pairs keys with it.
    enum class Does { Opens, AsksToDelete, Checks, Registers, Changes, OpensRowMenu };
    struct Key {
        const char* name;
        Does does;
        std::function<void()> press;
    };
    // The key and its modifiers are captured by value, since the returned function runs long after
    // this call has ended. The grid is looked up from form at the time of the press.
    auto key = [this](Qt::Key k, Qt::KeyboardModifiers modifiers = {}) {
        return [this, k, modifiers] { QTest::keyClick(pageGrid(form), k, modifiers); };
    };
    const Key keys[] = {
        {"Return", Does::Opens, key(Qt::Key_Return)},
        {"keypad Enter", Does::Opens, key(Qt::Key_Enter, Qt::KeypadModifier)},
        {"Delete", Does::AsksToDelete, key(Qt::Key_Delete)},
        {"F5", Does::Checks, key(Qt::Key_F5)},
        {"Insert", Does::Registers, key(Qt::Key_Insert)},
        {"F2", Does::Changes, key(Qt::Key_F2)},
        // The menu key as a key, or as the event some platforms make of it.
        {"Shift+F10", Does::OpensRowMenu, key(Qt::Key_F10, Qt::ShiftModifier)},
        {"menu key", Does::OpensRowMenu, key(Qt::Key_Menu)},
        {"menu key as a context menu event", Does::OpensRowMenu,
         [this] {
             // The event's position is near the grid's corner, not on row 3. The menu must still
             // open at the selected row, as a keyboard event is about the selection and not the
             // pointer.
             QContextMenuEvent event(QContextMenuEvent::Keyboard, QPoint(5, 5), viewport()->mapToGlobal(QPoint(5, 5)));
             QApplication::sendEvent(viewport(), &event);
         }},
    };
    // F5 with output on and no path: the check only says so, and asks no server.
    reportCheckBox(form)->setChecked(true);
    // In screen coordinates, because a popup menu's pos() is global.
    const QRect rowOnScreen(
        viewport()->mapToGlobal(pageGrid(form)->visualRect(pageGrid(form)->indexOf(3, C::Title)).topLeft()),
        pageGrid(form)->visualRect(pageGrid(form)->indexOf(3, C::Title)).size());
    for (const Key& k : keys) {
        SCOPED_TRACE(k.name);
        activate();
        click(3);
        opened.clear();
        messages.shown.clear();
        QString caption;
        QString title;
        // Steps are queued just for the keys that open the dialog; for the others no dialog would
        // come to run them. Caption and title are copied out, as the dialog is closed by the time
        // they are compared.
        if (k.does == Does::Registers || k.does == Does::Changes) {
            whileDialogRuns([&] {
                caption = pageDialog(form)->windowTitle();
                title = pageDialog(form)->titleEdit->text();
            });
        }
        // The answer No keeps T3 in the list for the keys that follow.
        if (k.does == Does::AsksToDelete)
            messages.setNextAnswer(false);
        k.press();
        switch (k.does) {
        case Does::Opens:
            EXPECT_EQ(opened, QStringList{"http://u3/"});
            break;
        case Does::AsksToDelete:
            EXPECT_EQ(messages.shown, QStringList{"question 確認: 「T3」を削除しますか？"});
            EXPECT_EQ(form->table().Cell(C::Title, 3), "T3");
            break;
        case Does::Checks:
            // Even a check that cannot start properly counts as running at first and ends through
            // the event loop, hence the wait before its result is read.
            EXPECT_TRUE(form->checking());
            ASSERT_TRUE(QTest::qWaitFor([&] { return !form->checking(); }, 10000));
            EXPECT_EQ(form->lastCheck().kind, UpdateCheckResult::Kind::NoOutputPath);
            EXPECT_EQ(messages.shown, QStringList{"info: 出力先が指定されていません"});
            break;
        case Does::Registers:
            // Registering and changing use the same dialog: the caption tells them apart, and a
            // title left over from an earlier use must not show.
            EXPECT_EQ(caption, "ﾎｰﾑﾍﾟｰｼﾞ登録画面");
            EXPECT_EQ(title, "");
            break;
        case Does::Changes:
            EXPECT_EQ(caption, "ﾎｰﾑﾍﾟｰｼﾞ登録変更画面");
            EXPECT_EQ(title, "T3");
            break;
        case Does::OpensRowMenu:
            ASSERT_TRUE(QTest::qWaitFor([&] { return rowMenu(form)->isVisible(); }));
            EXPECT_TRUE(rowOnScreen.contains(rowMenu(form)->pos()));
            EXPECT_TRUE(rowChangeAction(form)->isEnabled());
            // An open popup would take the keyboard from the next key in the table.
            rowMenu(form)->hide();
            break;
        }
        EXPECT_FALSE(pageDialog(form)->isVisible());
    }

    // Ctrl+Q ends the program as 終了 does: saved and closed.
    form->table().AddEntry("New", "http://n/", "http://n/");
    activate();
    QTest::keyClick(pageGrid(form), Qt::Key_Q, Qt::ControlModifier);
    EXPECT_FALSE(form->isVisible());
    // The saved line is title, date, address and update address. The date is empty because the
    // page has not been checked yet.
    EXPECT_TRUE(readBytes(listPath()).endsWith("New,,http://n/,http://n/\r\n"));
}

// Ctrl on its way to Ctrl+C, or any other modifier pressed alone, leaves Delete and F2 on the row
// where a Shift range began, not on its far end where Qt's current cell is.
TEST_F(WindowCommands, AModifierKeyAloneKeepsTheRowTheCommandsActOn)
{
    // Row 2 is where the range begins; the Shift-click puts Qt's current cell on row 5, so the two
    // candidates for the commands' row differ.
    auto selectTwoToFive = [this] {
        click(2);
        QTest::mouseClick(viewport(), Qt::LeftButton, Qt::ShiftModifier, cellCentre(5));
    };
    struct Modifier {
        const char* name;
        Qt::Key key;
        Qt::KeyboardModifier down;
    };
    const Modifier modifiers[] = {
        {"Ctrl", Qt::Key_Control, Qt::ControlModifier},    {"Alt", Qt::Key_Alt, Qt::AltModifier},
        {"AltGr", Qt::Key_AltGr, Qt::GroupSwitchModifier}, {"Meta", Qt::Key_Meta, Qt::MetaModifier},
        {"Super", Qt::Key_Super_L, Qt::MetaModifier},      {"Shift", Qt::Key_Shift, Qt::ShiftModifier},
    };
    for (const Modifier& m : modifiers) {
        // Platforms differ on whether the key's own modifier is down already in its press.
        for (const Qt::KeyboardModifiers down : {Qt::KeyboardModifiers(), Qt::KeyboardModifiers(m.down)}) {
            // Rebuilt for each press, so a range disturbed by one modifier cannot affect the next.
            selectTwoToFive();
            ASSERT_EQ(pageGrid(form)->selectedRow(), 2);
            QTest::sendKeyEvent(QTest::Press, pageGrid(form), m.key, QString(), down);
            QTest::sendKeyEvent(QTest::Release, pageGrid(form), m.key, QString(), down);
            EXPECT_EQ(pageGrid(form)->selectedRow(), 2) << m.name << (down ? " with its modifier down" : "");
            // Rows 2 to 5 must all stay highlighted, not just the one the commands act on.
            EXPECT_EQ(pageGrid(form)->selectionModel()->selectedRows().size(), 4) << m.name;
        }
    }

    // Ctrl as Ctrl+C presses it, then the commands.
    selectTwoToFive();
    QTest::keyClick(pageGrid(form), Qt::Key_C, Qt::ControlModifier);
    // With No the four pages stay, so F2 can be tried on the same range. Delete takes the whole
    // range, while F2 takes the row where it began.
    messages.setNextAnswer(false);
    QTest::keyClick(pageGrid(form), Qt::Key_Delete);
    EXPECT_EQ(messages.shown, QStringList{"question(No) 確認: 4 件のﾍﾟｰｼﾞを削除しますか？"}); // the whole range
    QString title;
    whileDialogRuns([&] { title = pageDialog(form)->titleEdit->text(); });
    QTest::keyClick(pageGrid(form), Qt::Key_F2);
    EXPECT_EQ(title, "T2");
}

// Delete on the highlighted pages: one question, then the next page is the selected one.
struct Deleting {
    const char* name;
    QStringList marks; // rows 1 to 6; a non-empty list turns the filter on
    int from, to;      // clicked, then Shift-clicked (list rows)
    bool answer;
    QString question;
    QStringList titles; // the list afterwards
    // Given as a title rather than a row number, since the delete moves the rows.
    QString selected;   // the selected page's title afterwards; empty: nothing highlighted
};

void PrintTo(const Deleting& c, std::ostream* os)
{
    *os << c.name;
}

class DeleteOn : public WindowCommands, public testing::WithParamInterface<Deleting> {};

// Builds the range with a click and a Shift-click, deletes, and compares the question, the
// remaining list and the new selection. A second Delete then shows which page the commands act on.
TEST_P(DeleteOn, AsksOnceAndSelectsTheNextPage)
{
    const Deleting& c = GetParam();
    if (!c.marks.isEmpty()) {
        setMarks(c.marks);
        form->setUpdatedOnly(true);
    }
    click(c.from);
    // cellCentre takes list rows as click does, so a range under the filter can be given by its
    // list numbers, hidden rows included.
    if (c.to != c.from)
        QTest::mouseClick(viewport(), Qt::LeftButton, Qt::ShiftModifier, cellCentre(c.to));
    activate();
    messages.setNextAnswer(c.answer);
    pressOnFocus(Qt::Key_Delete);
    EXPECT_EQ(messages.shown, QStringList{c.question});
    QStringList titles;
    // Stops at the first empty title, so a gap left in the middle of the list would show up as
    // missing titles.
    for (int r = 1; r <= 6 && !form->table().Cell(C::Title, r).isEmpty(); ++r)
        titles << form->table().Cell(C::Title, r);
    EXPECT_EQ(titles, c.titles);

    const QModelIndexList highlighted = pageGrid(form)->selectionModel()->selectedRows();
    if (c.selected.isEmpty()) {
        EXPECT_TRUE(highlighted.isEmpty());
        // With the list empty there is no page to act on, and the remaining checks need a selected
        // row.
        EXPECT_FALSE(deleteAction(form)->isEnabled());
        return;
    }
    const int row = pageGrid(form)->selectedRow();
    EXPECT_EQ(form->table().Cell(C::Title, row), c.selected);
    // After Yes one page is highlighted. After No the range stays as it was: rows 2 to 4 give |4 -
    // 2| + 1 = 3.
    ASSERT_EQ(highlighted.size(), c.answer ? 1 : std::abs(c.to - c.from) + 1);
    EXPECT_TRUE(pageGrid(form)->selectionModel()->isRowSelected(pageGrid(form)->indexOf(row, 0).row(), {}));
    EXPECT_TRUE(viewport()->rect().contains(pageGrid(form)->visualRect(pageGrid(form)->indexOf(row, C::Title))));
    // The commands act on it at once.
    messages.shown.clear();
    pressOnFocus(Qt::Key_Delete);
    // A question about a single page names its title, one about several gives a count. So the
    // title appears after Yes, with one page selected, but not after No, with three. With no
    // message at all, value(0) is an empty string.
    EXPECT_EQ(messages.shown.value(0).contains("「" + c.selected + "」"), c.answer)
        << messages.shown.value(0).toStdString();
}

const QString kThree = "question(No) 確認: 3 件のﾍﾟｰｼﾞを削除しますか？";
const QString kTwo = "question(No) 確認: 2 件のﾍﾟｰｼﾞを削除しますか？";

// The edge cases: rows 5 to 9 count as two pages, since 7 to 9 are empty, whichever end is clicked
// first. At the end of the list the last page left is selected. With the filter on, rows 2 to 4
// delete T2 and T4, while the hidden T3 stays and T6, the next one shown, is selected.
INSTANTIATE_TEST_SUITE_P(
    Commands, DeleteOn,
    testing::Values(
        Deleting{
            "OnePage", {}, 3, 3, true, "question 確認: 「T3」を削除しますか？", {"T1", "T2", "T4", "T5", "T6"}, "T4"},
        Deleting{"ThreePages", {}, 2, 4, true, kThree, {"T1", "T5", "T6"}, "T5"},
        Deleting{"ThreePagesNo", {}, 2, 4, false, kThree, {"T1", "T2", "T3", "T4", "T5", "T6"}, "T2"},
        Deleting{"TheLastPages", {}, 5, 6, true, kTwo, {"T1", "T2", "T3", "T4"}, "T4"},
        Deleting{"EmptyRowsInTheRange", {}, 5, 9, true, kTwo, {"T1", "T2", "T3", "T4"}, "T4"},
        Deleting{"FromAnEmptyRowUp", {}, 9, 5, true, kTwo, {"T1", "T2", "T3", "T4"}, "T4"},
        Deleting{"EveryPage", {}, 1, 6, true, "question(No) 確認: 6 件のﾍﾟｰｼﾞを削除しますか？", {}, ""},
        Deleting{"UpdatedOnly",
                 {"", "Update!", "", "ｴﾗｰ", "", "Update!"},
                 2,
                 4,
                 true,
                 kTwo,
                 {"T1", "T3", "T5", "T6"},
                 "T6"}),
    [](const testing::TestParamInfo<Deleting>& info) { return std::string(info.param.name); });

TEST_F(WindowFixture, ARegisteredOrChangedPageIsSelectedAndInView)
{
    struct Row {
        const char* name;
        bool updatedOnly;
        Qt::Key key;
        int row; // where the page lands
    };
    const Row rows[] = {
        {"registered", false, Qt::Key_Insert, 61},
        {"registered with the filter on", true, Qt::Key_Insert, 61},
        {"changed", false, Qt::Key_F2, 40},
    };
    for (const Row& row : rows) {
        // A new window with sixty fresh entries for each case, so that 61 is again the first free
        // row and no "New" is left from the case before.
        form.reset();
        open(settings(), entries(60));
        // The mark keeps row 40 in the grid when the filter is on, where the range starts.
        form->table().SetCell(C::Mark, 40, "Update!");
        form->setUpdatedOnly(row.updatedOnly);
        // A range highlighted from row 40 on, the grid scrolled away from it.
        pageGrid(form)->selectOnly(40);
        pageGrid(form)->scrollToRow(40);
        // With the filter on rows 41 and 42 are hidden and have no cell to click, so that case
        // Shift-clicks row 40 itself.
        QTest::mouseClick(viewport(), Qt::LeftButton, Qt::ShiftModifier, cellCentre(row.updatedOnly ? 40 : 42));
        pageGrid(form)->verticalScrollBar()->triggerAction(QAbstractSlider::SliderToMinimum);
        activate();
        whileDialogRuns([] {
            press(Qt::Key_A, Qt::ControlModifier); // over the title a change starts with
            typeKeys("New");
            press(Qt::Key_Tab);
            typeKeys("http://new/");
            press(Qt::Key_Return);
        });
        // Insert adds a page at the end and F2 changes the one selected in row 40; the same typed
        // text serves both.
        pressOnFocus(row.key);
        ASSERT_EQ(form->table().Cell(C::Title, row.row), "New") << row.name;
        // A new page has no mark and would be hidden by the filter, so registering must turn it
        // off for the page to be seen.
        EXPECT_FALSE(updatedOnlyAction(form)->isChecked()) << row.name;
        EXPECT_EQ(pageGrid(form)->selectedRow(), row.row) << row.name;
        const QModelIndexList highlighted = pageGrid(form)->selectionModel()->selectedRows();
        ASSERT_EQ(highlighted.size(), 1) << row.name;
        // The opposite translation, from the highlighted model row back to the list row, which
        // confirms that the highlight is on the page and not just on some row.
        EXPECT_EQ(pageGrid(form)->shownPages().tableRowAt(highlighted[0].row()), row.row) << row.name;
        const QRect shown = pageGrid(form)->visualRect(pageGrid(form)->indexOf(row.row, C::Title));
        EXPECT_TRUE(viewport()->rect().contains(shown)) << row.name;
    }
}

TEST_F(WindowCommands, EveryControlHasAName)
{
    const QString grid = QAccessible::queryAccessibleInterface(pageGrid(form))->text(QAccessible::Name);
    EXPECT_EQ(grid, "ﾍﾟｰｼﾞ一覧");
    EXPECT_EQ(QAccessible::queryAccessibleInterface(reportPathEdit(form))->text(QAccessible::Name),
              "ﾎｰﾑﾍﾟｰｼﾞ更新ﾁｪｯｸ出力先：");
    const std::pair<QLineEdit*, QString> fields[] = {{pageDialog(form)->titleEdit, "ﾎｰﾑﾍﾟｰｼﾞﾀｲﾄﾙ："},
                                                     {pageDialog(form)->urlEdit, "URL："},
                                                     {pageDialog(form)->updateUrlEdit, "更新ﾍﾟｰｼﾞURL："}};
    for (const auto& [field, name] : fields)
        EXPECT_EQ(QAccessible::queryAccessibleInterface(field)->text(QAccessible::Name), name);

    // Sweeps both windows, so a button, text field or item view added later without a name fails
    // here. The dialog is closed at this point; isVisibleTo asks whether a control would show if
    // its window did, so its controls are still examined.
    for (QWidget* window : {static_cast<QWidget*>(form.get()), static_cast<QWidget*>(pageDialog(form))}) {
        for (QWidget* control : window->findChildren<QWidget*>()) {
            // The grid's own parts (its headers, its corner) belong to it.
            if ((!qobject_cast<QAbstractButton*>(control) && !qobject_cast<QLineEdit*>(control) &&
                 !qobject_cast<QAbstractItemView*>(control)) ||
                qobject_cast<QAbstractItemView*>(control->parentWidget()) || !control->isVisibleTo(window))
                continue;
            QAccessibleInterface* accessible = QAccessible::queryAccessibleInterface(control);
            ASSERT_NE(accessible, nullptr);
            EXPECT_FALSE(accessible->text(QAccessible::Name).isEmpty())
                << control->metaObject()->className() << " " << control->objectName().toStdString() << " in "
                << control->parentWidget()->metaObject()->className();
        }
    }
}

TEST_F(WindowCommands, TheAccessibleTableHoldsTheListsRowsOnly)
{
    // Checks the grid from the side of a screen reader: sizes, child numbers, names, places on the
    // screen and selection, first with all pages and then with the filter on.
    QAccessibleInterface* grid = QAccessible::queryAccessibleInterface(pageGrid(form));
    QAccessibleTableInterface* table = grid->tableInterface();
    ASSERT_NE(table, nullptr);
    // A precondition: without blank rows in the model, leaving them out of the accessible table
    // would prove nothing.
    ASSERT_GT(pageGrid(form)->model()->rowCount(), 10); // empty rows fill the grid below the six
    setMarks({"", "Update!", "", "ｴﾗｰ"});
    struct Row {
        const char* name;
        bool updatedOnly;
        QStringList titles;
        QStringList numbers;
    };
    const Row rows[] = {
        {"all pages", false, {"T1", "T2", "T3", "T4", "T5", "T6"}, {"1", "2", "3", "4", "5", "6"}},
        {"updated only", true, {"T2", "T4"}, {"2", "4"}},
    };
    for (const Row& row : rows) {
        form->setUpdatedOnly(row.updatedOnly);
        const int n = static_cast<int>(row.titles.size());
        EXPECT_EQ(table->rowCount(), n) << row.name;
        EXPECT_EQ(table->columnCount(), 5) << row.name;
        // As Qt's own table numbers its children: the corner, the captions, then per row its number
        // and its cells; the focus and selection events of the grid name them so.
        EXPECT_EQ(grid->childCount(), (n + 1) * 6) << row.name;
        EXPECT_EQ(grid->child(C::Title + 1)->text(QAccessible::Name), "ﾎｰﾑﾍﾟｰｼﾞﾀｲﾄﾙ") << row.name;
        for (int r = 0; r < n; ++r) {
            // Child 0 is the corner and 1 to 5 are the captions, so the first page's number is
            // child 6 and the second's is child 12.
            QAccessibleInterface* number = grid->child((r + 1) * 6);
            ASSERT_NE(number, nullptr) << row.name;
            EXPECT_EQ(number->role(), QAccessible::RowHeader) << row.name;
            EXPECT_EQ(number->text(QAccessible::Name), row.numbers[r]) << row.name;
            QAccessibleInterface* title = grid->child((r + 1) * 6 + C::Title + 1);
            // Compares pointers: the child list and the table must hand out the same object for a
            // cell, not two that look alike.
            EXPECT_EQ(title, table->cellAt(r, C::Title)) << row.name;
            EXPECT_EQ(title->text(QAccessible::Name), row.titles[r]) << row.name;
            EXPECT_EQ(grid->indexOfChild(title), (r + 1) * 6 + C::Title + 1) << row.name;
            const QRect cell = pageGrid(form)->visualRect(pageGrid(form)->model()->index(r, C::Title));
            // Accessible rectangles are in screen coordinates while visualRect is relative to the
            // viewport, so the viewport's origin is added.
            EXPECT_EQ(title->rect(), cell.translated(viewport()->mapToGlobal(QPoint(0, 0)))) << row.name;
        }
        // The grid does draw a row here, but a blank one, so for assistive tools the table has
        // ended.
        EXPECT_EQ(table->cellAt(n, C::Title), nullptr) << row.name;
        EXPECT_EQ(grid->child((n + 1) * 6), nullptr) << row.name;

        // What the grid highlights, the table says is selected; selecting there selects in the grid.
        table->selectRow(n - 1);
        // selectRow counts the rows shown from 0, selectedRow gives the list number: with the
        // filter on, shown row 1 is list row 4.
        EXPECT_EQ(pageGrid(form)->selectedRow(), row.numbers.last().toInt()) << row.name;
        EXPECT_EQ(table->selectedRows(), QList<int>{n - 1}) << row.name;
        EXPECT_TRUE(table->cellAt(n - 1, C::Url)->state().selected) << row.name;
    }
    form->setUpdatedOnly(false);
    for (int r = 7; r <= 40; ++r)
        form->table().AddEntry("E" + QString::number(r), "http://e/", "http://e/");
    // Asked of the interface fetched at the start, which must count the entries added since.
    EXPECT_EQ(table->rowCount(), 40);
    EXPECT_EQ(table->cellAt(39, C::Title)->text(QAccessible::Name), "E40");
}

TEST(EmptyList, NoRowIsHighlightedAndNothingToChangeOrDelete)
{
    // Declared first and so destroyed last: the window goes before the messages object and the
    // directory it was given.
    QTemporaryDir dir;
    RecordingMessages messages;
    MainWindow form(messages, dir.filePath("koushin"));
    form.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&form));
    EXPECT_TRUE(pageGrid(form)->selectionModel()->selectedRows().isEmpty());
    EXPECT_FALSE(changeAction(form)->isEnabled());
    EXPECT_FALSE(deleteAction(form)->isEnabled());
    EXPECT_FALSE(changeButton(form)->isEnabled());
    EXPECT_TRUE(registerAction(form)->isEnabled());

    form.table().AddEntry("A", "http://a/", "http://a/");
    // Adding a page and removing it must lead back to the empty state, with nothing left for
    // Delete to act on.
    form.table().RemoveEntry(1);
    EXPECT_FALSE(deleteAction(form)->isEnabled());

    // The first entry is where the commands act, and shown so.
    QTimer::singleShot(0, pageDialog(form), [&] {
        // The timer fires in the event loop that the dialog runs once registerAction opens it. The
        // keys go to the focused widget, so they wait until the dialog is the active window.
        ASSERT_TRUE(QTest::qWaitFor([&] { return pageDialog(form)->isActiveWindow(); }));
        QTest::keyClicks(QApplication::focusWidget(), "A");
        pressOnFocus(Qt::Key_Tab);
        QTest::keyClicks(QApplication::focusWidget(), "http://a/");
        pressOnFocus(Qt::Key_Return);
    });
    registerAction(form)->trigger();
    EXPECT_EQ(form.table().Cell(PageTable::Title, 1), "A");
    EXPECT_TRUE(deleteAction(form)->isEnabled());
    EXPECT_TRUE(changeAction(form)->isEnabled());
    EXPECT_EQ(pageGrid(form)->selectionModel()->selectedRows().size(), 1);
    form.hide();
}

// The grid follows a check's progress down a long list until the user moves it.
struct UserMove {
    const char* name;
    std::function<void(PageGrid&)> move;
};

void PrintTo(const UserMove& c, std::ostream* os)
{
    *os << c.name;
}

class GridDuringACheck : public WindowFixture, public testing::WithParamInterface<UserMove> {};

// Lets the grid follow the check, makes the user's move, and expects the scroll position to stay
// put until the check has ended.
TEST_P(GridDuringACheck, StaysWhereTheUserPutsIt)
{
    LoopbackServer server;
    // The short delay per answer keeps the check running while the grid is followed and the user's
    // move is made.
    server.page("/p", kNov1994, 10);
    QByteArray list;
    for (int i = 1; i <= 50; ++i)
        list += "P" + QByteArray::number(i) + ",,http://p/," + server.url("/p").toUtf8() + "\r\n";
    open(settings(), list);
    QScrollBar* bar = pageGrid(form)->verticalScrollBar();
    form->checkUpdates();
    // Followed first: the rows fetched come into view.
    ASSERT_TRUE(QTest::qWaitFor([&] { return bar->value() > 5; }, 10000));
    GetParam().move(*pageGrid(form));
    // Read back after the move, because the three moves leave the grid at different places.
    const int put = bar->value();
    ASSERT_TRUE(QTest::qWaitFor([&] { return !form->checking(); }, 20000));
    EXPECT_EQ(bar->value(), put);
    // Shows that there was room to go on: at least 21 steps lie below the position, so standing
    // still is not just the end of the list.
    EXPECT_GT(bar->maximum(), put + 20);
}

INSTANTIATE_TEST_SUITE_P(
    Check, GridDuringACheck,
    testing::Values(UserMove{"ScrolledToTheTop",
                             [](PageGrid& g) {
                                 g.verticalScrollBar()->triggerAction(QAbstractSlider::SliderToMinimum);
                             }},
                    UserMove{"WheelUp",
                             [](PageGrid& g) {
                                 const QPoint at = g.viewport()->rect().center();
                                 // An angle of 120 is one notch of an ordinary wheel, and a
                                 // positive value turns it away from the user, which scrolls up.
                                 QWheelEvent wheel(at, g.viewport()->mapToGlobal(at), {}, QPoint(0, 120), Qt::NoButton,
                                                   Qt::NoModifier, Qt::NoScrollPhase, false);
                                 QApplication::sendEvent(g.viewport(), &wheel);
                             }},
                    UserMove{"RowClicked",
                             [](PageGrid& g) {
                                 // Takes a row already at the top of the view, so the click itself
                                 // has no need to scroll.
                                 const QModelIndex top = g.indexAt(QPoint(5, 5));
                                 QTest::mouseClick(g.viewport(), Qt::LeftButton, {}, g.visualRect(top).center());
                             }}),
    [](const testing::TestParamInfo<UserMove>& info) { return std::string(info.param.name); });

TEST_F(WindowCommands, GridLinesShowInADarkPalette)
{
    // A dark desktop theme, in force when the window opens: Fusion's own grid lines would be a shade
    // off the background.
    const QPalette before = QApplication::palette();
    QPalette dark = before;
    dark.setColor(QPalette::Base, QColor(0x23, 0x26, 0x29));
    dark.setColor(QPalette::Text, QColor(0xef, 0xf0, 0xf1));
    dark.setColor(QPalette::Window, QColor(0x31, 0x36, 0x3b));
    dark.setColor(QPalette::Button, QColor(0x31, 0x36, 0x3b));
    dark.setColor(QPalette::Mid, QColor(0x24, 0x27, 0x2a));
    QApplication::setPalette(dark);
    // The window opened by SetUp was built with the old palette, so a new one is made after the
    // change.
    form.reset();
    open({}, {});
    const QImage shot = viewport()->grab().toImage();
    // Put back before the checks, so that a failure cannot leave the dark palette to later tests.
    QApplication::setPalette(before);
    // Below an empty cell in the middle of the title column, and inside it.
    const QRect cell = pageGrid(form)->visualRect(pageGrid(form)->indexOf(8, C::Title));
    // QRect's bottom() is the last pixel row inside the cell, so one further down is the grid
    // line.
    const int line = qGray(shot.pixel(cell.center().x(), cell.bottom() + 1));
    const int inside = qGray(shot.pixel(cell.center().x(), cell.center().y()));
    EXPECT_LT(inside, 60); // the dark background it is drawn on
    // The background #232629 has a gray value of 37, so the line needs at least 77 to pass.
    EXPECT_GE(std::abs(line - inside), 40) << "grid line " << line << ", cell " << inside;
}

TEST_F(WindowCommands, TitlesShowAsTypedInTipsAndTheDeleteQuestion)
{
    // Holds a tag, a line break and a character entity, which read as markup would turn bold,
    // vanish or become "<".
    const QString title = "<b>日記</b>\nページ &lt;";
    form->table().SetCell(C::Title, 2, title);
    const QString tip = pageGrid(form)->indexOf(2, C::Title).data(Qt::ToolTipRole).toString();
    QTextDocument shown;
    // The tip is HTML. Rendering it here and taking the plain text back shows what the user reads,
    // which must be the title unchanged.
    shown.setHtml(tip);
    EXPECT_EQ(shown.toPlainText(), title);
    EXPECT_EQ(QToolTip::font().families(), JapaneseUiFont(12).families()); // as the window's

    MessageBoxes boxes;
    // A second window with MessageBoxes in place of the recording object, because the text format
    // can be read only from an actual message box.
    MainWindow real(boxes, dir.filePath("koushin"));
    real.table().SetCell(C::Title, 1, title);
    QString text;
    // Starts as the wrong value, so the check at the end fails if the queued steps did not get as
    // far as the label.
    Qt::TextFormat format = Qt::RichText;
    QTimer::singleShot(0, [&] {
        QMessageBox* box = nullptr;
        ASSERT_TRUE(
            QTest::qWaitFor([&] { return (box = qobject_cast<QMessageBox*>(QApplication::activeModalWidget())); }));
        // The object name Qt gives to the label that holds a message box's text.
        const auto* label = box->findChild<QLabel*>("qt_msgbox_label");
        ASSERT_NE(label, nullptr);
        text = label->text();
        format = label->textFormat();
        // Closes the box, without which the trigger below would not return.
        QTest::keyClick(box, Qt::Key_Escape);
    });
    deleteAction(real)->trigger();
    EXPECT_EQ(text, "「" + title + "」を削除しますか？");
    // As plain text the label shows the tags as typed; rich text would interpret them even though
    // text() returns the same string.
    EXPECT_EQ(format, Qt::PlainText);
    EXPECT_EQ(real.table().Cell(C::Title, 1), title); // Escape is No
}

} // namespace
} // namespace koushin::test
