// The list's commands undone and done again through the window's keys, and links dropped on the
// window and addresses pasted on the grid, each saved to the list file as it is made.

#include "LoopbackServer.h"
#include "WindowFixture.h"
#include "WindowParts.h"

#include "ui/ImportPreview.h"
#include "ui/ListExchange.h"
#include "ui/ShownPages.h"

#include <QClipboard>
#include <QDropEvent>
#include <QMimeData>
#include <QStatusBar>
#include <QStringEncoder>

namespace koushin::test {
namespace {

class WindowEdits : public WindowFixture {
protected:
    void SetUp() override
    {
        open(settings(), entries(5));
        pageGrid(form)->selectOnly(1);
        // The preview as a user who takes every page offered, a title for each that has none.
        form->setPagePreview([this](const QList<CandidatePage>& offered, const QString& source) {
            offers << source;
            if (!takeOffer)
                return std::optional<QList<CandidatePage>>();
            QList<CandidatePage> pages = offered;
            for (CandidatePage& page : pages)
                page.title = page.title.isEmpty() ? "Own title of " + page.address : page.title;
            return std::optional(pages);
        });
        activate();
    }

    QAction* action(const char* name) const { return namedPart<QAction>(*form, name); }
    // The list file once the window has saved what it holds; empty when it did not within a while.
    QByteArray saved()
    {
        QByteArray bytes = form->table().listFileBytes();
        if (!QTest::qWaitFor([&] { return readBytes(listPath()) == bytes; }))
            return {};
        return bytes;
    }
    QString told() const { return form->statusBar()->currentMessage(); }
    // The keys as pressed on the grid of the active window (after a dialog too).
    void keysOnGrid(Qt::Key key, Qt::KeyboardModifiers modifiers = {})
    {
        activate();
        pressOnGrid(key, modifiers);
    }
    // The same without waiting for the window: for a key that opens a dialog a driver waits for.
    void pressOnGrid(Qt::Key key, Qt::KeyboardModifiers modifiers = {})
    {
        pageGrid(form)->setFocus();
        QTest::keyClick(pageGrid(form), key, modifiers);
    }
    // Drops `data` on the grid, as a drag from another program ends: the window takes it over the
    // grid, which takes no drops of its own.
    bool drop(QMimeData& data)
    {
        const QPoint at = cellCentre(2);
        QDragEnterEvent enter(at, Qt::CopyAction, &data, Qt::LeftButton, Qt::NoModifier);
        QApplication::sendEvent(viewport(), &enter);
        if (!enter.isAccepted())
            return false;
        QDropEvent dropped(at, Qt::CopyAction, &data, Qt::LeftButton, Qt::NoModifier);
        QApplication::sendEvent(viewport(), &dropped);
        return dropped.isAccepted();
    }

    QStringList offers;
    bool takeOffer = true;
};

QByteArray mozUrl(const QString& text)
{
    return QStringEncoder(QStringConverter::Utf16LE).encode(text);
}

// Each command of the list, through the window as a user gives it, then all of them undone with
// Ctrl+Z back to the list file the window opened with, and done again with Ctrl+Shift+Z: the file
// saved after each step as it is after a command.
TEST_F(WindowEdits, CtrlZUndoesEveryCommandAndCtrlShiftZDoesItAgain)
{
    form->table().SetCell(C::Mark, 3, "Update!");
    form->table().SetCell(C::Updated, 3, "03-Jan-2027 10:00:00");
    QList<QByteArray> files = {saved()};
    QStringList steps;
    auto step = [&](const char* name) {
        files << saved();
        ASSERT_FALSE(files.last().isEmpty()) << name;
        ASSERT_NE(files.last(), files[files.size() - 2]) << name;
        steps << action("undoAction")->toolTip();
    };

    activate();
    whileDialogRuns([] {
        typeKeys("New");
        press(Qt::Key_Tab);
        typeKeys("http://new/");
        press(Qt::Key_Return);
    });
    pressOnGrid(Qt::Key_Insert);
    step("register");
    click(2);
    activate();
    whileDialogRuns([this] {
        pageDialog(form)->titleEdit->setText("Two");
        press(Qt::Key_Return);
    });
    pressOnGrid(Qt::Key_F2);
    step("modify");
    click(3);
    messages.setNextAnswer(true);
    keysOnGrid(Qt::Key_Delete);
    step("delete one");
    click(1);
    QTest::mouseClick(viewport(), Qt::LeftButton, Qt::ShiftModifier, cellCentre(2));
    messages.setNextAnswer(true);
    keysOnGrid(Qt::Key_Delete);
    step("delete two");
    QMimeData links;
    links.setData("text/x-moz-url", mozUrl("http://a/\nA page\nhttp://b/\nB page"));
    ASSERT_TRUE(drop(links));
    ASSERT_TRUE(QTest::qWaitFor([&] { return offers.size() == 1; }));
    step("drop");
    QGuiApplication::clipboard()->setText("http://c/\nC page\thttp://d/\n");
    keysOnGrid(Qt::Key_V, Qt::ControlModifier);
    step("paste");

    EXPECT_EQ(steps, (QStringList{"元に戻す: 6 行目「New」の登録", "元に戻す: 2 行目「T2」の修正",
                                  "元に戻す: 3 行目「T3」の削除", "元に戻す: 2 件の削除", "元に戻す: 2 件の取り込み",
                                  "元に戻す: 2 件の取り込み"}));
    EXPECT_EQ(offers, (QStringList{"ﾄﾞﾛｯﾌﾟされたﾘﾝｸ", "貼り付けたｱﾄﾞﾚｽ"}));
    EXPECT_EQ(form->table().Cell(C::Title, 6), "Own title of http://c/");
    EXPECT_EQ(form->table().Cell(C::Title, 7), "C page");
    EXPECT_EQ(form->table().Cell(C::Url, 7), "http://d/");

    for (qsizetype i = files.size() - 1; i > 0; --i) {
        SCOPED_TRACE(steps[i - 1].toStdString());
        keysOnGrid(Qt::Key_Z, Qt::ControlModifier);
        EXPECT_EQ(saved(), files[i - 1]);
        EXPECT_EQ(told(), "元に戻しました: " + steps[i - 1].mid(6));
    }
    EXPECT_FALSE(action("undoAction")->isEnabled());
    // The deleted page with its mark and time, where it was.
    EXPECT_EQ(form->table().Cell(C::Mark, 3), "Update!");
    EXPECT_EQ(form->table().Cell(C::Updated, 3), "03-Jan-2027 10:00:00");
    for (qsizetype i = 1; i < files.size(); ++i) {
        SCOPED_TRACE(steps[i - 1].toStdString());
        keysOnGrid(Qt::Key_Z, Qt::ControlModifier | Qt::ShiftModifier);
        EXPECT_EQ(saved(), files[i]);
        EXPECT_TRUE(told().startsWith("やり直しました: "));
    }
    EXPECT_FALSE(action("redoAction")->isEnabled());
    EXPECT_TRUE(messages.shown.filter("error").isEmpty()) << messages.shown.join('\n').toStdString();
}

// An undo shows where it acted, past the filter: a page put back is selected, and so is the page
// before the ones an undone register took away.
TEST_F(WindowEdits, TheRowsAnUndoActedOnAreSelected)
{
    click(4);
    messages.setNextAnswer(true);
    keysOnGrid(Qt::Key_Delete);
    updatedOnlyAction(form)->setChecked(true); // hides every page: none is marked
    keysOnGrid(Qt::Key_Z, Qt::ControlModifier);
    EXPECT_FALSE(updatedOnlyAction(form)->isChecked());
    EXPECT_EQ(pageGrid(form)->selectedRow(), 4);
    EXPECT_EQ(pageGrid(form)->highlightedRows(), QList<int>{4});
    EXPECT_EQ(form->table().Cell(C::Title, 4), "T4");

    QGuiApplication::clipboard()->setText("http://a/\nhttp://b/");
    keysOnGrid(Qt::Key_V, Qt::ControlModifier);
    EXPECT_EQ(pageGrid(form)->selectedRow(), 6);
    keysOnGrid(Qt::Key_Z, Qt::ControlModifier);
    EXPECT_EQ(pageGrid(form)->selectedRow(), 5);
    EXPECT_EQ(form->table().entryCount(), 5);
}

// What offers nothing changes nothing and says why; a cancelled preview is no step; the find's
// field keeps its own keys.
TEST_F(WindowEdits, NothingToAddAddsNothing)
{
    const QByteArray before = saved();
    QMimeData picture;
    picture.setData("image/png", "\x89PNG");
    EXPECT_FALSE(drop(picture));
    QMimeData words;
    words.setText("no address here");
    EXPECT_TRUE(drop(words));
    ASSERT_TRUE(QTest::qWaitFor([&] { return !messages.shown.isEmpty(); }));
    EXPECT_EQ(messages.shown, QStringList{"info: ﾄﾞﾛｯﾌﾟされたものにﾍﾟｰｼﾞのｱﾄﾞﾚｽがありません"});
    QGuiApplication::clipboard()->setText("nothing");
    keysOnGrid(Qt::Key_V, Qt::ControlModifier);
    EXPECT_EQ(messages.shown.last(), "info: ｸﾘｯﾌﾟﾎﾞｰﾄﾞにﾍﾟｰｼﾞのｱﾄﾞﾚｽがありません");

    takeOffer = false;
    QGuiApplication::clipboard()->setText("http://a/");
    keysOnGrid(Qt::Key_V, Qt::ControlModifier);
    EXPECT_EQ(offers.size(), 1);
    EXPECT_FALSE(action("undoAction")->isEnabled());
    EXPECT_EQ(saved(), before);

    // In the find's field Ctrl+V pastes into it and Ctrl+Z undoes its typing, not the list's paste.
    takeOffer = true;
    keysOnGrid(Qt::Key_V, Qt::ControlModifier);
    ASSERT_EQ(form->table().entryCount(), 6);
    namedPart<QAction>(*form, "findAction")->trigger();
    QLineEdit* find = namedPart<QLineEdit>(*form, "findEdit");
    ASSERT_TRUE(QTest::qWaitFor([&] { return find->hasFocus(); }));
    QTest::keyClick(find, Qt::Key_V, Qt::ControlModifier);
    EXPECT_EQ(find->text(), "http://a/");
    QTest::keyClick(find, Qt::Key_Z, Qt::ControlModifier);
    EXPECT_EQ(find->text(), "");
    EXPECT_EQ(offers.size(), 2);
    EXPECT_EQ(form->table().entryCount(), 6);
    EXPECT_TRUE(action("undoAction")->isEnabled());
}

// A file imported from the ﾌｧｲﾙ menu, through its preview, is one step to undo and redo.
TEST_F(WindowEdits, AnImportedFileIsUndoneAsOneStep)
{
    const QByteArray before = saved();
    form->setPagePreview([this](const QList<CandidatePage>& offered, const QString& source) {
        return PreviewPages(form->table(), offered, source, form.get());
    });
    form->listExchange().setNextFile(fixturePath("import/chromium-bookmarks.html"));
    QTimer::singleShot(0, form.get(), [] {
        ImportPreview* preview = nullptr;
        ASSERT_TRUE(QTest::qWaitFor([&] {
            preview = qobject_cast<ImportPreview*>(QApplication::activeModalWidget());
            return preview != nullptr;
        }));
        QTest::mouseClick(preview->okButton, Qt::LeftButton);
    });
    action("importAction")->trigger();
    const int added = form->table().entryCount() - 5;
    ASSERT_GT(added, 1);
    const QByteArray imported = saved();
    EXPECT_EQ(action("undoAction")->toolTip(), QStringLiteral("元に戻す: %1 件の取り込み").arg(added));
    keysOnGrid(Qt::Key_Z, Qt::ControlModifier);
    EXPECT_EQ(saved(), before);
    keysOnGrid(Qt::Key_Z, Qt::ControlModifier | Qt::ShiftModifier);
    EXPECT_EQ(saved(), imported);
}

// A check writes to the rows by their numbers: while it runs nothing moves them, neither an undo nor
// a drop nor a paste.
TEST_F(WindowEdits, NothingMovesTheRowsWhileACheckRuns)
{
    LoopbackServer server;
    server.hold("/held");
    form.reset();
    // Every page on loopback: the check asks them all.
    const QByteArray other = server.url("/other").toUtf8();
    open(settings(), "A,,http://a/," + server.url("/held").toUtf8() + "\r\nT1,,http://u1/," + other +
                         "\r\nT2,,http://u2/," + other + "\r\n");
    click(2);
    messages.setNextAnswer(true);
    keysOnGrid(Qt::Key_Delete);
    ASSERT_EQ(form->table().entryCount(), 2);
    form->checkUpdates();
    ASSERT_TRUE(form->checking());
    EXPECT_FALSE(action("undoAction")->isEnabled());
    EXPECT_FALSE(action("pasteAction")->isEnabled());
    keysOnGrid(Qt::Key_Z, Qt::ControlModifier);
    QMimeData links;
    links.setData("_NETSCAPE_URL", "http://x/\nX");
    EXPECT_FALSE(drop(links));
    EXPECT_EQ(form->table().entryCount(), 2);

    form->stopCheck();
    EXPECT_TRUE(action("undoAction")->isEnabled());
    keysOnGrid(Qt::Key_Z, Qt::ControlModifier);
    EXPECT_EQ(form->table().Cell(C::Title, 2), "T1");
    EXPECT_EQ(form->table().entryCount(), 3);
    server.release();
}

} // namespace
} // namespace koushin::test
