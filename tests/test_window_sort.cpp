// The grid sorted by a click on a caption, as a view: the list's own row numbers on every row, the
// commands on the row seen, the list file in the list's order; the filter and the find with it; the
// captions' menu of columns; all of it kept in [Window].

#include "WindowFixture.h"
#include "WindowParts.h"

#include "ui/ShownPages.h"

#include <QContextMenuEvent>
#include <QHeaderView>
#include <QMenu>

namespace koushin::test {
namespace {

// Titles out of order, times out of order.
const QByteArray kList = "Cherry news,03-Jan-2027 10:00:00,http://c/,http://c/\r\n"
                         "apple,01-Jan-2027 10:00:00,http://a/,http://a/\r\n"
                         "Banana news,,http://b/,http://b/\r\n"
                         "Date,02-Jan-2027 10:00:00,http://d/,http://d/\r\n";

class WindowSort : public WindowFixture {
protected:
    void SetUp() override { open(settings(), kList); }

    QHeaderView* captions() const { return pageGrid(form)->horizontalHeader(); }
    QPoint captionCentre(int column) const
    {
        return {captions()->sectionViewportPosition(column) + captions()->sectionSize(column) / 2,
                captions()->height() / 2};
    }
    void clickCaption(int column)
    {
        QTest::mouseClick(captions()->viewport(), Qt::LeftButton, {}, captionCentre(column));
    }
    // A double click as the platform gives it: press, release, press, double click, release, the
    // second press soon after the first (QTest's own gives the double click alone).
    void doubleClickCaption(int column)
    {
        QWidget* captionsArea = captions()->viewport();
        const QPoint at = captionCentre(column);
        QTest::lastMouseTimestamp += 2000;
        const QList<std::pair<QEvent::Type, int>> events = {{QEvent::MouseButtonPress, 0},
                                                            {QEvent::MouseButtonRelease, 20},
                                                            {QEvent::MouseButtonPress, 120},
                                                            {QEvent::MouseButtonDblClick, 120},
                                                            {QEvent::MouseButtonRelease, 140}};
        for (const auto& [type, after] : events) {
            const Qt::MouseButtons held = type == QEvent::MouseButtonRelease ? Qt::NoButton : Qt::LeftButton;
            QMouseEvent event(type, at, captionsArea->mapToGlobal(at), Qt::LeftButton, held, Qt::NoModifier);
            event.setTimestamp(QTest::lastMouseTimestamp + after);
            QApplication::sendEvent(captionsArea, &event);
        }
        QTest::lastMouseTimestamp += 2000;
    }
    // The rows the grid shows, top to bottom, as their numbers and titles say them.
    QStringList seen() const
    {
        QStringList rows;
        const QAbstractItemModel* model = pageGrid(form)->model();
        for (int r = 0; r < model->rowCount(); ++r) {
            const QString title = model->index(r, C::Title).data().toString();
            if (!title.isEmpty())
                rows << model->headerData(r, Qt::Vertical).toString() + " " + title;
        }
        return rows;
    }
    // The sort as the captions show it: the column with the arrow and which way, or "none".
    QString arrow() const
    {
        if (!captions()->isSortIndicatorShown())
            return "none";
        return QString::number(captions()->sortIndicatorSection()) +
               (captions()->sortIndicatorOrder() == Qt::AscendingOrder ? " up" : " down");
    }
    void columnMenuAt(int column)
    {
        const QPoint at = captionCentre(column);
        QContextMenuEvent event(QContextMenuEvent::Mouse, at, captions()->viewport()->mapToGlobal(at));
        QApplication::sendEvent(captions()->viewport(), &event);
        ASSERT_TRUE(QTest::qWaitFor([this] { return pageGrid(form)->columnMenu()->isVisible(); }));
    }
};

TEST_F(WindowSort, ACaptionSortsThenReversesThenGivesBackTheListsOrder)
{
    const QStringList listOrder = {"1 Cherry news", "2 apple", "3 Banana news", "4 Date"};
    EXPECT_EQ(seen(), listOrder);
    EXPECT_EQ(arrow(), "none");
    clickCaption(C::Title);
    EXPECT_EQ(seen(), (QStringList{"2 apple", "3 Banana news", "1 Cherry news", "4 Date"}));
    EXPECT_EQ(arrow(), "1 up");
    clickCaption(C::Title);
    EXPECT_EQ(seen(), (QStringList{"4 Date", "1 Cherry news", "3 Banana news", "2 apple"}));
    EXPECT_EQ(arrow(), "1 down");
    clickCaption(C::Title);
    EXPECT_EQ(seen(), listOrder);
    EXPECT_EQ(arrow(), "none");

    // Another column starts at its ascending order; a page never checked comes last either way.
    clickCaption(C::Updated);
    EXPECT_EQ(seen(), (QStringList{"2 apple", "4 Date", "1 Cherry news", "3 Banana news"}));
    clickCaption(C::Updated);
    EXPECT_EQ(seen(), (QStringList{"1 Cherry news", "4 Date", "2 apple", "3 Banana news"}));
    EXPECT_EQ(arrow(), "2 down");

    // A double click on the captions opens the selected row's page and leaves the order as it was.
    click(4); // "4 Date", shown second
    doubleClickCaption(C::Title);
    EXPECT_EQ(opened, QStringList{"http://d/"});
    EXPECT_EQ(arrow(), "2 down");
    EXPECT_EQ(seen(), (QStringList{"1 Cherry news", "4 Date", "2 apple", "3 Banana news"}));
    clickCaption(C::Url); // and the next click is a click again
    EXPECT_EQ(arrow(), "3 up");
}

// The same from the View menu, for the keyboard.
TEST_F(WindowSort, TheViewMenuSortsToo)
{
    QMenu* sort = pageGrid(form)->sortMenu();
    ASSERT_TRUE(viewMenu(form)->actions().contains(sort->menuAction()));
    ASSERT_TRUE(viewMenu(form)->actions().contains(pageGrid(form)->columnMenu()->menuAction()));
    auto choose = [&](const QString& text) {
        Q_EMIT sort->aboutToShow();
        for (QAction* action : sort->actions()) {
            if (action->text() == text)
                return action->trigger();
        }
        ADD_FAILURE() << text.toStdString();
    };
    choose("更新日時");
    EXPECT_EQ(arrow(), "2 up");
    choose("逆順");
    EXPECT_EQ(arrow(), "2 down");
    EXPECT_EQ(seen(), (QStringList{"1 Cherry news", "4 Date", "2 apple", "3 Banana news"}));
    choose("URL"); // another column: its own order first
    EXPECT_EQ(arrow(), "3 up");
    choose("一覧の順");
    EXPECT_EQ(arrow(), "none");
    Q_EMIT sort->aboutToShow();
    EXPECT_FALSE(sort->actions().last()->isEnabled()); // nothing to reverse
}

// The commands act on the row the user sees, wherever it stands in the list; the file keeps the
// list's order.
TEST_F(WindowSort, CommandsActOnTheRowSeen)
{
    clickCaption(C::Title);
    clickCaption(C::Title); // Date, Cherry news, Banana news, apple
    QTest::mouseClick(viewport(), Qt::LeftButton, {},
                      pageGrid(form)->visualRect(pageGrid(form)->model()->index(0, C::Title)).center());
    EXPECT_EQ(pageGrid(form)->selectedRow(), 4);
    QString shownTitle;
    activate();
    whileDialogRuns([&] { shownTitle = pageDialog(form)->titleEdit->text(); });
    QTest::keyClick(pageGrid(form), Qt::Key_F2);
    EXPECT_EQ(shownTitle, "Date");
    QTest::keyClick(pageGrid(form), Qt::Key_Return);
    EXPECT_EQ(opened, QStringList{"http://d/"});

    // The second and third rows seen, rows 1 and 3 of the list: a range in the view, two pages apart.
    const QAbstractItemModel* model = pageGrid(form)->model();
    QTest::mouseClick(viewport(), Qt::LeftButton, {}, pageGrid(form)->visualRect(model->index(1, C::Title)).center());
    QTest::mouseClick(viewport(), Qt::LeftButton, Qt::ShiftModifier,
                      pageGrid(form)->visualRect(model->index(2, C::Title)).center());
    EXPECT_EQ(pageGrid(form)->highlightedRows(), (QList<int>{1, 3}));
    messages.setNextAnswer(true);
    activate();
    QTest::keyClick(pageGrid(form), Qt::Key_Delete);
    EXPECT_EQ(messages.shown.last(), "question(No) 確認: 2 件のﾍﾟｰｼﾞを削除しますか？");
    EXPECT_EQ(seen(), (QStringList{"2 Date", "1 apple"}));
    ASSERT_TRUE(QTest::qWaitFor([&] {
        return readBytes(listPath()) ==
               "apple,01-Jan-2027 10:00:00,http://a/,http://a/\r\nDate,02-Jan-2027 10:00:00,http://d/,http://d/\r\n";
    }));
    // The page that followed in the view is selected.
    EXPECT_EQ(pageGrid(form)->selectedRow(), 1);

    // A new page goes where the order puts it, selected there, its number the list's next.
    messages.shown.clear();
    activate();
    whileDialogRuns([this] {
        pageDialog(form)->titleEdit->setText("Elder");
        pageDialog(form)->urlEdit->setText("http://e/");
        QTest::keyClick(pageDialog(form)->urlEdit, Qt::Key_Return);
    });
    QTest::keyClick(pageGrid(form), Qt::Key_Insert);
    EXPECT_EQ(seen(), (QStringList{"3 Elder", "2 Date", "1 apple"}));
    EXPECT_EQ(pageGrid(form)->selectedRow(), 3);
}

TEST_F(WindowSort, TheSortHoldsWithTheFilterAndTheFind)
{
    form->table().SetCell(C::Mark, 1, "Update!");
    form->table().SetCell(C::Mark, 3, "ｴﾗｰ");
    form->table().SetCell(C::Mark, 4, "Update!");
    clickCaption(C::Updated);
    updatedOnlyAction(form)->setChecked(true);
    EXPECT_EQ(seen(), (QStringList{"4 Date", "1 Cherry news", "3 Banana news"}));
    namedPart<QAction>(*form, "findAction")->trigger();
    QTest::keyClicks(namedPart<QLineEdit>(*form, "findEdit"), "news");
    EXPECT_EQ(seen(), (QStringList{"1 Cherry news", "3 Banana news"}));
    EXPECT_EQ(namedPart<QLabel>(*form, "findCountLabel")->text(), "2 件");
    clickCaption(C::Mark);
    EXPECT_EQ(seen(), (QStringList{"1 Cherry news", "3 Banana news"}));
    clickCaption(C::Mark);
    EXPECT_EQ(seen(), (QStringList{"3 Banana news", "1 Cherry news"}));
    updatedOnlyAction(form)->setChecked(false);
    EXPECT_EQ(seen(), (QStringList{"3 Banana news", "1 Cherry news"})); // "apple" and "Date" hold no "news"
    // A check's new time moves its row while sorted by it.
    clickCaption(C::Updated);
    clickCaption(C::Updated);
    EXPECT_EQ(seen(), (QStringList{"1 Cherry news", "3 Banana news"}));
    form->table().SetCell(C::Updated, 3, "09-Jan-2027 10:00:00");
    EXPECT_EQ(seen(), (QStringList{"3 Banana news", "1 Cherry news"}));
}

TEST_F(WindowSort, TheCaptionsMenuHidesAndShowsColumns)
{
    // Wide enough for the columns to share room.
    form->resize(1400, form->height());
    ASSERT_TRUE(QTest::qWaitFor([this] { return viewport()->width() > 1000; }));
    EXPECT_EQ(captions()->length(), viewport()->width());
    const int urlWidth = captions()->sectionSize(C::Url);
    columnMenuAt(C::Url);
    QList<QAction*> columns = pageGrid(form)->columnMenu()->actions();
    ASSERT_EQ(columns.size(), 5);
    EXPECT_EQ(columns[C::UpdateUrl]->text(), "更新ページURL");
    columns[C::UpdateUrl]->trigger();
    EXPECT_TRUE(captions()->isSectionHidden(C::UpdateUrl));
    // The room it leaves goes to the address column: the columns still fill the grid.
    EXPECT_EQ(captions()->sectionPosition(C::Url) + captions()->sectionSize(C::Url), viewport()->width());
    EXPECT_GT(captions()->sectionSize(C::Url), urlWidth);

    pageGrid(form)->columnMenu()->close();

    // Hiding the sorted column gives back the list's order; the last column shown stays.
    clickCaption(C::Title);
    pageGrid(form)->setHiddenColumns({C::Title});
    EXPECT_EQ(arrow(), "none");
    pageGrid(form)->setHiddenColumns({C::Mark, C::Title, C::Updated, C::Url, C::UpdateUrl});
    EXPECT_EQ(pageGrid(form)->hiddenColumns(), (QList<int>{C::Mark, C::Title, C::Updated, C::Url}));
    columnMenuAt(C::UpdateUrl);
    columns = pageGrid(form)->columnMenu()->actions();
    EXPECT_FALSE(columns[C::UpdateUrl]->isEnabled());
    EXPECT_TRUE(columns[C::Title]->isEnabled());
    columns[C::Title]->trigger();
    EXPECT_FALSE(captions()->isSectionHidden(C::Title));
    pageGrid(form)->columnMenu()->close();
}

// The order and the hidden columns come back at the next start; a window never sorted writes no
// key of them.
TEST_F(WindowSort, TheSortAndTheHiddenColumnsAreKeptInTheWindowSection)
{
    form->saveFiles();
    EXPECT_FALSE(readBytes(iniPath()).contains("Sort"));
    EXPECT_FALSE(readBytes(iniPath()).contains("ShownColumns"));
    clickCaption(C::Updated);
    clickCaption(C::Updated);
    columnMenuAt(C::Url);
    pageGrid(form)->columnMenu()->actions()[C::UpdateUrl]->trigger();
    pageGrid(form)->columnMenu()->close();
    form->saveFiles();
    const QByteArray ini = readBytes(iniPath());
    EXPECT_TRUE(ini.contains("SortColumn=2\r\n")) << ini.toStdString();
    EXPECT_TRUE(ini.contains("SortReversed=1\r\n")) << ini.toStdString();
    EXPECT_TRUE(ini.contains("ShownColumns=1,1,1,1,0\r\n")) << ini.toStdString();
    EXPECT_EQ(readBytes(listPath()), kList); // the list's own order
    form.reset();

    form = openWindow({}, {});
    EXPECT_EQ(arrow(), "2 down");
    EXPECT_EQ(seen(), (QStringList{"1 Cherry news", "4 Date", "2 apple", "3 Banana news"}));
    EXPECT_TRUE(captions()->isSectionHidden(C::UpdateUrl));
    clickCaption(C::Updated); // back to the list's order, kept so
    form->saveFiles();
    EXPECT_TRUE(readBytes(iniPath()).contains("SortColumn=-1\r\n"));
    form.reset();

    // Values that are none are passed over.
    writeBytes(iniPath(), settings("[Window]\r\nSortColumn=7\r\nSortReversed=x\r\nShownColumns=1,0,1,1,1\r\n"));
    form = openWindow({}, {});
    EXPECT_EQ(arrow(), "none");
    EXPECT_EQ(pageGrid(form)->hiddenColumns(), QList<int>{C::Title});
}

} // namespace
} // namespace koushin::test
