// The main window at other sizes than its first: what the room goes to, what the settings file keeps
// of it, and the screen it must fit.

#include "FileEvents.h"
#include "WindowFixture.h"

#include "check/PageMemory.h"
#include "ui/ScreenFit.h"
#include "ui/UiFont.h"

#include <QCheckBox>
#include <QFrame>
#include <QHeaderView>
#include <QImage>
#include <QLabel>
#include <QLineEdit>
#include <QMouseEvent>
#include <QPushButton>
#include <QScreen>
#include <QScrollBar>
#include <QStyleOptionViewItem>
#include <QToolButton>

namespace koushin::test {
namespace {

class WindowLayout : public WindowFixture {
protected:
    QList<int> columnWidths() const
    {
        QList<int> widths;
        for (int c = 0; c < PageTable::kColumns; ++c)
            widths << pageGrid(form)->columnWidth(c);
        return widths;
    }
    void resizeTo(MainWindow& window, const QSize& size)
    {
        window.resize(size);
        ASSERT_TRUE(QTest::qWaitFor([&] { return window.size() == size.expandedTo(window.minimumSize()); }));
        QCoreApplication::processEvents();
    }
    // Drags the right border of a column's caption by `by` pixels, as a user does.
    void dragColumnBorder(int column, int by)
    {
        QHeaderView* header = pageGrid(form)->horizontalHeader();
        QWidget* captions = header->viewport();
        const int border = header->sectionViewportPosition(column) + header->sectionSize(column) - 1;
        const QPoint from(border, header->height() / 2);
        const QPoint to = from + QPoint(by, 0);
        QTest::mousePress(captions, Qt::LeftButton, {}, from);
        QMouseEvent move(QEvent::MouseMove, to, captions->mapToGlobal(to), Qt::NoButton, Qt::LeftButton,
                         Qt::NoModifier);
        QApplication::sendEvent(captions, &move);
        QTest::mouseRelease(captions, Qt::LeftButton, {}, to);
    }
};

TEST_F(WindowLayout, TheRoomGoesToTheGridAndItsAddressColumns)
{
    open(settings(), entries(3));
    const QSize first = form->size();
    const QList<int> firstWidths = columnWidths(); // as fitted to the test's font
    ASSERT_EQ(firstWidths, pageGrid(form)->fittedColumnWidths());

    resizeTo(*form, first + QSize(400, 300));
    EXPECT_EQ(form->centralWidget()->size(), QSize(1005, 787));
    EXPECT_EQ(pageGrid(form)->geometry(), QRect(16, 48, 977, 581));
    EXPECT_EQ(reportPanel(form)->geometry(), QRect(0, 710, 1005, 77)); // still at the bottom
    EXPECT_EQ(toolBarPanel(form)->geometry(), QRect(0, 0, 1005, 49));
    EXPECT_EQ(headingLabel(form)->geometry(), QRect(320, 16, 358, 21)); // centred
    EXPECT_EQ(headingLabel(form)->parentWidget(), gridPanel(form));
    EXPECT_EQ(reportPathEdit(form)->geometry(), QRect(216, 40, 721, 20));
    EXPECT_EQ(browseButton(form)->geometry(), QRect(952, 40, 41, 20)); // at the right edge

    // Back at the first size, the first layout; never smaller than that.
    resizeTo(*form, first);
    EXPECT_EQ(columnWidths(), firstWidths);
    EXPECT_EQ(pageGrid(form)->geometry(), QRect(16, 48, 577, 281));
    form->resize(300, 200);
    QCoreApplication::processEvents();
    EXPECT_EQ(form->size(), first);
}

TEST_F(WindowLayout, TheColumnsFillTheGridWheneverTheyFit)
{
    open(settings(), entries(3));
    const QList<int> own = pageGrid(form)->fittedColumnWidths();
    int ownTotal = 0;
    for (const int w : own)
        ownTotal += w;
    struct Row {
        const char* name;
        QSize size; // grown to the first size where smaller
        bool fits;
    };
    const Row rows[] = {
        {"first size", {}, false},       {"wider, yet narrower than the columns", {form->width() + 200, 0}, false},
        {"1000x700", {1000, 700}, true}, {"1280 wide", {1280, 1000}, true},
        {"first size again", {}, false},
    };
    for (const Row& row : rows) {
        resizeTo(*form, row.size.expandedTo(form->minimumSize()));
        const int room = viewport()->width() - ownTotal;
        ASSERT_EQ(room > 0, row.fits) << row.name << ": room " << room;
        const QScrollBar* bar = pageGrid(form)->horizontalScrollBar();
        EXPECT_TRUE(QTest::qWaitFor([&] { return bar->isVisible() == !row.fits; }, 1000)) << row.name;
        const QList<int> widths = columnWidths();
        if (!row.fits) {
            EXPECT_EQ(widths, own) << row.name;
            continue;
        }
        EXPECT_EQ(widths.mid(0, 3), own.mid(0, 3)) << row.name;
        // The address columns share the room as their planned widths, 207 and 196, and leave none.
        EXPECT_EQ(widths[C::Url], own[C::Url] + room * 207 / 403) << row.name;
        EXPECT_EQ(widths[C::Url] + widths[C::UpdateUrl], own[C::Url] + own[C::UpdateUrl] + room) << row.name;
        EXPECT_EQ(pageGrid(form)->horizontalHeader()->length(), viewport()->width()) << row.name;
    }
}

// A changed page's mark is bold in the grid's own font, and its column shows it whole, at any size.
TEST_F(WindowLayout, TheBoldMarkShowsWholeInTheGridsFont)
{
    open(settings(), entries(3));
    form->table().SetCell(C::Mark, 1, "Update!");
    for (const int pixels : {12, 16, 24}) {
        pageGrid(form)->setFont(JapaneseUiFont(pixels));
        QCoreApplication::processEvents();
        const QModelIndex mark = pageGrid(form)->model()->index(0, C::Mark);
        const QFont drawn = mark.data(Qt::FontRole).value<QFont>().resolve(pageGrid(form)->font());
        EXPECT_TRUE(drawn.bold()) << pixels;
        EXPECT_EQ(drawn.pixelSize(), pixels);
        EXPECT_EQ(drawn.family(), pageGrid(form)->font().family());
        QStyleOptionViewItem option;
        option.initFrom(pageGrid(form));
        option.font = pageGrid(form)->font();
        option.widget = pageGrid(form); // its style sheet's padding
        const int needed = pageGrid(form)->itemDelegate()->sizeHint(option, mark).width() + 1; // and a grid line
        EXPECT_GE(pageGrid(form)->columnWidth(C::Mark), needed) << pixels;
    }
}

TEST_F(WindowLayout, DraggedColumnsKeepTheirWidthAsTheWindowGrows)
{
    open(settings(), entries(3));
    const QSize first = form->size();
    const int title = pageGrid(form)->columnWidth(C::Title);
    dragColumnBorder(C::Title, -100);
    EXPECT_EQ(pageGrid(form)->columnWidth(C::Title), title - 100);
    EXPECT_EQ(pageGrid(form)->columnWidthsAtFirstWidth()[C::Title], title - 100);

    // The address columns fill the grid; one dragged wider takes its room from the other.
    const QSize wide = first + QSize(400, 0);
    resizeTo(*form, wide);
    EXPECT_EQ(pageGrid(form)->columnWidth(C::Title), title - 100);
    const QList<int> before = columnWidths();
    ASSERT_FALSE(pageGrid(form)->horizontalScrollBar()->isVisible());
    dragColumnBorder(C::Url, 50);
    const QList<int> dragged = columnWidths();
    EXPECT_EQ(dragged[C::Url], before[C::Url] + 50);
    EXPECT_EQ(dragged[C::UpdateUrl], before[C::UpdateUrl] - 50);
    EXPECT_EQ(dragged.mid(0, 3), before.mid(0, 3));
    EXPECT_FALSE(pageGrid(form)->horizontalScrollBar()->isVisible());

    // At the first size the columns are as wide as they are on their own; back at the larger
    // size as the user left them.
    resizeTo(*form, first);
    EXPECT_EQ(columnWidths(), pageGrid(form)->columnWidthsAtFirstWidth());
    EXPECT_EQ(pageGrid(form)->columnWidth(C::Title), title - 100);
    EXPECT_GT(pageGrid(form)->columnWidth(C::Url), 207 + 50);
    resizeTo(*form, wide);
    EXPECT_EQ(columnWidths(), dragged);

    // A column dragged wider than the room: no room to share, a scroll bar instead.
    dragColumnBorder(C::Title, 300);
    QCoreApplication::processEvents();
    EXPECT_EQ(pageGrid(form)->columnWidth(C::Title), title + 200);
    EXPECT_EQ(columnWidths().mid(C::Url), pageGrid(form)->columnWidthsAtFirstWidth().mid(C::Url));
    EXPECT_TRUE(QTest::qWaitFor([&] { return pageGrid(form)->horizontalScrollBar()->isVisible(); }, 1000));
}

TEST_F(WindowLayout, SizePlaceAndColumnsComeBackAfterARestart)
{
    open(settings(), entries(3));
    ASSERT_TRUE(QTest::qWaitForWindowActive(form.get()));
    const QSize first = form->size();
    resizeTo(*form, first + QSize(150, 200));
    form->setGeometry(QRect(QPoint(40, 30), form->size()));
    ASSERT_TRUE(QTest::qWaitFor([&] { return form->geometry().topLeft() == QPoint(40, 30); }));
    dragColumnBorder(C::Title, -31);
    const QList<int> widths = columnWidths();
    QList<int> atFirst = pageGrid(form)->fittedColumnWidths();
    atFirst[C::Title] -= 31;
    ASSERT_TRUE(form->close());
    const QByteArray ini = readBytes(iniPath());
    QByteArray columns;
    for (const int w : atFirst)
        columns += (columns.isEmpty() ? "" : ",") + QByteArray::number(w);
    EXPECT_EQ(ini, settings("[Window]\r\nLeft=40\r\nTop=30\r\nWidth=" + QByteArray::number(first.width() + 150) +
                            "\r\nHeight=" + QByteArray::number(first.height() + 200) +
                            "\r\nMaximized=0\r\nColumnWidths=" + columns + "\r\n"));
    form.reset();

    auto again = openWindow({}, {});
    EXPECT_EQ(again->size(), first + QSize(150, 200));
    EXPECT_EQ(again->geometry().topLeft(), QPoint(40, 30));
    for (int c = 0; c < PageTable::kColumns; ++c)
        EXPECT_EQ(pageGrid(again)->columnWidth(c), widths[c]) << "column " << c;
    // Kept up to date from now on, even back at the first size.
    resizeTo(*again, first);
    ASSERT_TRUE(again->close());
    EXPECT_TRUE(readBytes(iniPath()).contains("\r\nWidth=" + QByteArray::number(first.width()) + "\r\n"));
}

TEST_F(WindowLayout, AWindowChangeIsSavedSoonLikeAnyChange)
{
    open(settings(), entries(3));
    const QSize first = form->size();
    resizeTo(*form, first + QSize(100, 50));
    // Polls the file for up to five seconds while the window stays open, since the save comes some
    // time after the change.
    ASSERT_TRUE(QTest::qWaitFor([&] { return readBytes(iniPath()).contains("[Window]"); }, 5000))
        << readBytes(iniPath()).toStdString();
    EXPECT_TRUE(readBytes(iniPath()).contains("\r\nWidth=" + QByteArray::number(first.width() + 100) + "\r\n"));
    EXPECT_TRUE(form->isVisible()); // no close needed
}

TEST_F(WindowLayout, AMaximisedWindowComesBackMaximisedWithItsNormalSize)
{
    open(settings(), entries(3));
    const QSize first = form->size();
    form->showMaximized();
    // Waits for the state and the size together, as the state can change before the new size
    // arrives.
    ASSERT_TRUE(QTest::qWaitFor([&] { return form->isMaximized() && form->size() != first; }));
    ASSERT_TRUE(form->close());
    const QByteArray ini = readBytes(iniPath());
    // The size on file is the one to go back to, with the maximised state noted beside it.
    EXPECT_TRUE(ini.contains("\r\nWidth=" + QByteArray::number(first.width()) +
                             "\r\nHeight=" + QByteArray::number(first.height()) + "\r\nMaximized=1\r\n"))
        << ini.toStdString();
    form.reset();

    auto again = openWindow({}, {});
    EXPECT_TRUE(QTest::qWaitFor([&] { return again->isMaximized(); }));
    EXPECT_EQ(again->normalGeometry().size(), first);
}

TEST_F(WindowLayout, AFileWithoutTheSectionStaysAsItWasWhileTheWindowDoes)
{
    // As the Windows version writes it.
    const QByteArray windowsFile = "[Main]\r\nPATH=C:\\koushin\\report.txt\r\nCHECKED=1\r\n";
    open(windowsFile, entries(3));
    ASSERT_TRUE(QTest::qWaitForWindowActive(form.get()));
    click(2);
    updatedOnlyAction(form)->trigger();
    updatedOnlyAction(form)->trigger();
    ASSERT_TRUE(form->close());
    EXPECT_EQ(readBytes(iniPath()), windowsFile);
}

// One start, one read of the settings file: every key comes from the same version of it.
TEST_F(WindowLayout, AStartReadsTheSettingsFileOnce)
{
    writeBytes(iniPath(), "[Main]\r\nPATH=/r.txt\r\nCHECKED=1\r\nKEEPGOING=1\r\nTRANSFERS=2\r\nSTREAMS=1\r\n"
                          "[Notices]\r\nHeldBackLines=1\r\n[Window]\r\nWidth=700\r\nHeight=600\r\n");
    writeBytes(listPath(), entries(3));
    FileEvents events(dir.path(), "koushin.ini");
    // Not shown: nothing is saved before the counts are taken.
    const MainWindow window(messages, path("koushin"));
    const FileEvents::Counts counts = events.take();
    EXPECT_EQ(counts.opens, 1);
    EXPECT_EQ(counts.replaced + counts.writtenInPlace, 0);
    EXPECT_EQ(reportPathEdit(window)->text(), "/r.txt");
    EXPECT_TRUE(reportCheckBox(window)->isChecked());
    EXPECT_TRUE(keepGoingAction(window)->isChecked());
    EXPECT_EQ(window.size(), QSize(700, 600));
    EXPECT_TRUE(messages.shown.isEmpty()) << messages.shown.join('\n').toStdString();
}

// The filter is part of how the window looks: kept in its section and back after a restart.
TEST_F(WindowLayout, TheFilterComesBackAfterARestart)
{
    PageMemory memory;
    memory.record("http://v2/").mark = "Update!"; // what the last check found
    memory.save(path("koushin.pages"), {});
    open(settings(), entries(3));
    EXPECT_FALSE(updatedOnlyAction(form)->isChecked()); // no key: every page shown
    updatedOnlyAction(form)->trigger();
    // Saved soon, like any change of the window, not only at the close.
    EXPECT_TRUE(QTest::qWaitFor([&] { return readBytes(iniPath()).endsWith("\r\nUpdatedOnly=1\r\n"); }, 5000))
        << readBytes(iniPath()).toStdString();
    ASSERT_TRUE(form->close());
    form.reset();

    open({}, {});
    EXPECT_TRUE(updatedOnlyAction(form)->isChecked());
    EXPECT_EQ(shownTitles().mid(0, 2), (QStringList{"T2", ""}));
    updatedOnlyAction(form)->trigger();
    ASSERT_TRUE(form->close());
    form.reset();

    open({}, {});
    EXPECT_FALSE(updatedOnlyAction(form)->isChecked());
    EXPECT_EQ(shownTitles().mid(0, 4), (QStringList{"T1", "T2", "T3", ""}));
}

// Also run on a screen lower than the first size (test_window_small_screen).
TEST_F(WindowLayout, OpensInsideTheScreenWhateverItsSize)
{
    open(settings(), entries(3));
    const QRect area = form->screen()->availableGeometry();
    const bool small = area.height() < 600;
    ASSERT_EQ(small, qEnvironmentVariableIsSet("KOUSHIN_SMALL_SCREEN")) << "screen height " << area.height();
    EXPECT_TRUE(QTest::qWaitFor([&] { return area.contains(form->frameGeometry()); }))
        << "window " << form->frameGeometry().y() << ".." << form->frameGeometry().bottom() << " on a screen of "
        << area.height();
    const QRect heading = headingLabel(form)->geometry();
    if (!small) {
        EXPECT_EQ(form->centralWidget()->size(), QSize(605, 487));
        EXPECT_EQ(headingLabel(form)->parentWidget(), gridPanel(form));
        EXPECT_EQ(heading, QRect(120, 16, 358, 21));
        return;
    }
    // Lower than the first size, with the bottom panel still whole at the bottom.
    EXPECT_LT(form->centralWidget()->height(), 487);
    EXPECT_EQ(reportPanel(form)->geometry().bottom(), form->centralWidget()->height() - 1);
    EXPECT_EQ(reportPanel(form)->height(), 77);
    EXPECT_EQ(form->centralWidget()->width(), 605);
    // The rows get the room: the heading beside the toolbar buttons, narrow bands around the grid.
    EXPECT_EQ(headingLabel(form)->parentWidget(), toolBarPanel(form));
    EXPECT_TRUE(headingLabel(form)->isVisible());
    EXPECT_TRUE(toolBarPanel(form)->rect().contains(heading)) << heading.x() << "," << heading.y();
    EXPECT_GT(heading.left(), checkButton(form)->geometry().right());
    const QRect grid = pageGrid(form)->geometry();
    EXPECT_EQ(grid.top(), 8);
    EXPECT_EQ(gridPanel(form)->height() - grid.bottom() - 1, 8);
    // An open find takes its room from the grid, inside the panel.
    form->openFind();
    const QRect bar = findBar(form)->geometry();
    EXPECT_GT(bar.top(), pageGrid(form)->geometry().bottom());
    EXPECT_LT(bar.bottom(), gridPanel(form)->height());
    EXPECT_LT(pageGrid(form)->height(), grid.height());
    form->closeFind();
    EXPECT_EQ(pageGrid(form)->geometry(), grid);
}

// Section "Window" values the screen cannot take, or the program cannot read.
struct SavedPlace {
    const char* name;
    QByteArray section;
    // False means that the size must differ from the first one, not merely that it may.
    bool firstSize; // opens at its first size
};

void PrintTo(const SavedPlace& c, std::ostream* os)
{
    *os << c.name;
}

class SavedPlaces : public WindowFixture, public testing::WithParamInterface<SavedPlace> {};

TEST_P(SavedPlaces, OpenInsideTheScreen)
{
    open(settings("[Window]\r\n" + GetParam().section), entries(3));
    const QRect area = form->screen()->availableGeometry();
    EXPECT_TRUE(area.contains(form->frameGeometry()))
        << "window " << form->frameGeometry().x() << "," << form->frameGeometry().y() << " "
        << form->frameGeometry().width() << "x" << form->frameGeometry().height();
    EXPECT_EQ(form->centralWidget()->size() == QSize(605, 487), GetParam().firstSize);
    EXPECT_TRUE(messages.shown.isEmpty()) << messages.shown.join('\n').toStdString();
    EXPECT_EQ(pageGrid(form)->columnWidthsAtFirstWidth(), pageGrid(form)->fittedColumnWidths());
}

// The second case asks for a height of 300, below the minimum, and so ends at the first size. The
// last has the right number of columns but one negative width.
INSTANTIATE_TEST_SUITE_P(
    Window, SavedPlaces,
    testing::Values(SavedPlace{"LargerThanTheScreen", "Left=10\r\nTop=10\r\nWidth=3000\r\nHeight=2000\r\n", false},
                    SavedPlace{"OffTheScreen", "Left=5000\r\nTop=-300\r\nWidth=605\r\nHeight=300\r\n", true},
                    SavedPlace{"NoNumbers", "Left=x\r\nTop=\r\nWidth=wide\r\nHeight=-5\r\nColumnWidths=a,b\r\n", true},
                    SavedPlace{"TooFewColumns", "ColumnWidths=10,20,30\r\n", true},
                    SavedPlace{"NegativeColumn", "ColumnWidths=48,-331,116,207,196\r\n", true}),
    [](const testing::TestParamInfo<SavedPlace>& info) { return std::string(info.param.name); });

TEST(FittedIntoArea, MovesTheFrameInsideAndShrinksItOnlyWhenLarger)
{
    // Spans x from 0 to 799 and y from 32 to 599, so a fit that took the top for 0 would be
    // caught.
    const QRect area(0, 32, 800, 568); // a panel along the top
    struct Row {
        const char* name;
        QRect frame;
        QRect fitted;
    };
    // A frame too far right moves back until its edge meets the area's: 800 - 613 = 187. One that
    // is too tall is cut to 568 and starts at 32, its width untouched.
    const Row rows[] = {
        {"inside", {100, 40, 613, 540}, {100, 40, 613, 540}},
        {"title bar above the top", {100, -20, 613, 540}, {100, 32, 613, 540}},
        {"taller than the screen", {100, 0, 613, 1000}, {100, 32, 613, 568}},
        {"off to the right", {700, 40, 613, 500}, {187, 40, 613, 500}},
        {"off to the left", {-900, 40, 613, 500}, {0, 40, 613, 500}},
        {"larger both ways", {-50, -50, 2000, 1500}, {0, 32, 800, 568}},
    };
    for (const Row& row : rows)
        EXPECT_EQ(FittedIntoArea(row.frame, area), row.fitted) << row.name;
}

} // namespace
} // namespace koushin::test

namespace koushin::test {
namespace {

// The highlighted row's number is drawn bold; its ink keeps clear of the number column's edges, at
// any font size, for the highest number the list can have.
TEST_F(WindowLayout, TheBoldRowNumberKeepsClearOfItsColumnsEdges)
{
    open(settings(), entries(PageTable::kEntryRows));
    for (const int pixels : {12, 16, 24}) {
        pageGrid(form)->setFont(JapaneseUiFont(pixels));
        pageGrid(form)->selectOnly(PageTable::kEntryRows);
        pageGrid(form)->scrollToRow(PageTable::kEntryRows);
        QCoreApplication::processEvents();
        QHeaderView* numbers = pageGrid(form)->verticalHeader();
        const int section = pageGrid(form)->indexOf(PageTable::kEntryRows, C::Title).row();
        const QImage image = numbers->grab().toImage();
        const int top = numbers->sectionViewportPosition(section);
        const QColor background = image.pixelColor(1, top + numbers->sectionSize(section) / 2);
        int first = image.width();
        int last = -1;
        // The ink: pixels far from the section's background, inside its frame lines.
        for (int y = top + 2; y < top + numbers->sectionSize(section) - 2; ++y) {
            for (int x = 2; x < image.width() - 2; ++x) {
                const QColor c = image.pixelColor(x, y);
                if (std::abs(c.lightness() - background.lightness()) > 80) {
                    first = std::min(first, x);
                    last = std::max(last, x);
                }
            }
        }
        ASSERT_GE(last, 0) << pixels << ": no number drawn";
        const int gap = QFontMetrics(JapaneseUiFont(pixels)).horizontalAdvance(u' ') / 2;
        EXPECT_GE(image.width() - 1 - last, gap + 1)
            << pixels << ": the number ends at " << last << " of " << image.width();
        EXPECT_GE(first, gap) << pixels;
    }
}

} // namespace
} // namespace koushin::test
