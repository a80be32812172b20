/*
 * Drives the page entry dialog with key presses and mouse clicks, and checks its result, focus
 * order, layout and the fetching of a page title. The modal tests go through execDriven, which
 * queues their steps before exec() blocks, so the steps run inside the dialog's own event loop
 * while the locals they capture are still alive. One QApplication, created before the first test,
 * serves the whole run. The AddressAlone tests add a loopback server whose answer can be held
 * back, which fixes the order of typing and fetching.
 */
#include "FocusKeys.h"
#include "LoopbackServer.h"
#include "QtPrinters.h"

#include "ui/PageDialog.h"
#include "ui/UiFont.h"

#include <QApplication>
#include <QFile>
#include <QIcon>
#include <QImage>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QScreen>
#include <QSignalSpy>
#include <QStringEncoder>
#include <QTest>
#include <QTimer>

#include <gtest/gtest.h>

#include <functional>

namespace koushin {
namespace {

class QtEnvironment : public testing::Environment {
public:
    void SetUp() override { app_ = new QApplication(argc_, argv_); }
    void TearDown() override { delete app_; }

private:
    // QApplication keeps a reference to argc and uses argv for as long as it lives, so both are
    // members here and not locals of SetUp.
    int argc_ = 1;
    // 16 letters and the closing NUL; the array is writable because argv takes char*, not const
    // char*.
    char name_[17] = "test_page_dialog";
    char* argv_[2] = {name_, nullptr};
    QApplication* app_ = nullptr;
};

// Registered during static initialisation, so it is in place before the tests run. GoogleTest
// takes ownership of the environment and deletes it; nothing here may do so.
const testing::Environment* const qtEnvironment = testing::AddGlobalTestEnvironment(new QtEnvironment);

// Runs the dialog modally and, once its loop runs and it is the active window, lets `drive` act on it.
// A dialog still open after `drive` is a failure; it is closed so the test goes on.
int execDriven(PageDialog& dialog, const std::function<void()>& drive)
{
    // The zero timer cannot fire until exec() below starts the event loop. Capturing by reference
    // holds because exec() returns only after the dialog is finished.
    QTimer::singleShot(0, &dialog, [&] {
        if (!QTest::qWaitForWindowActive(&dialog))
            ADD_FAILURE() << "the dialog never became active";
        else
            drive();
        // An ASSERT inside `drive` returns from that lambda alone, so a failed step can leave the
        // dialog open and exec() would never return.
        if (dialog.isVisible()) {
            ADD_FAILURE() << "the dialog is still open";
            // -1 is neither Accepted (1) nor Rejected (0), so a forced close cannot pass for a
            // result the test expects.
            dialog.done(-1);
        }
    });
    return dialog.exec();
}

QWidget* focused()
{
    return QApplication::focusWidget();
}

void type(const QString& text)
{
    test::typeOnFocus(text);
}
void press(Qt::Key key)
{
    test::pressOnFocus(key);
}

TEST(PageDialogTest, EnterInAFieldAcceptsWithTheTextsAsTyped)
{
    PageDialog dialog;
    const int result = execDriven(dialog, [&] {
        // The spaces at both ends are deliberate: the dialog must hand the text back untrimmed.
        type(QStringLiteral("  ﾏｲﾍﾟｰｼﾞ "));
        press(Qt::Key_Tab);
        type(QStringLiteral("http://example.com/ "));
        press(Qt::Key_Tab);
        type(QStringLiteral("http://example.com/new.html"));
        press(Qt::Key_Return);
    });
    EXPECT_EQ(result, QDialog::Accepted);
    EXPECT_EQ(dialog.titleEdit->text(), QStringLiteral("  ﾏｲﾍﾟｰｼﾞ "));
    EXPECT_EQ(dialog.urlEdit->text(), QStringLiteral("http://example.com/ "));
    EXPECT_EQ(dialog.updateUrlEdit->text(), QStringLiteral("http://example.com/new.html"));

    // Enter in the first field does it as well.
    EXPECT_EQ(execDriven(dialog, [&] { QTest::keyClick(dialog.titleEdit, Qt::Key_Enter); }), QDialog::Accepted);
}

TEST(PageDialogTest, EscapeAndTheCancelButtonReject)
{
    PageDialog dialog;
    int cancelClicks = 0;
    QObject::connect(dialog.cancelButton, &QPushButton::clicked, [&] { ++cancelClicks; });
    EXPECT_EQ(execDriven(dialog, [&] { press(Qt::Key_Escape); }), QDialog::Rejected);
    // Escape has to go through the cancel button's clicked signal, not just reject the dialog, so
    // whatever is connected to the button runs for both.
    EXPECT_EQ(cancelClicks, 1);

    EXPECT_EQ(execDriven(dialog, [&] { QTest::mouseClick(dialog.cancelButton, Qt::LeftButton); }), QDialog::Rejected);
    EXPECT_EQ(execDriven(dialog, [&] { QTest::mouseClick(dialog.okButton, Qt::LeftButton); }), QDialog::Accepted);
}

TEST(PageDialogTest, TabCyclesThroughTheFieldsThenTheButtons)
{
    PageDialog dialog;
    execDriven(dialog, [&] {
        // Starts at the second field because the focus begins in the title; the fifth Tab wraps
        // round to it.
        const QList<QWidget*> order = {dialog.urlEdit, dialog.updateUrlEdit, dialog.okButton, dialog.cancelButton,
                                       dialog.titleEdit};
        ASSERT_EQ(focused(), dialog.titleEdit);
        for (int i = 0; i < order.size(); ++i) {
            press(Qt::Key_Tab);
            ASSERT_EQ(focused(), order[i]) << "after Tab number " << i + 1;
        }
        press(Qt::Key_Escape);
    });
}

TEST(PageDialogTest, FocusIsInTheTitleEachTimeItOpens)
{
    PageDialog dialog;
    execDriven(dialog, [&] {
        EXPECT_EQ(focused(), dialog.titleEdit);
        // Moves the focus to the last field before accepting, so the next opening passes only if
        // the focus is put back and not merely left where it was.
        press(Qt::Key_Tab);
        press(Qt::Key_Tab);
        ASSERT_EQ(focused(), dialog.updateUrlEdit);
        press(Qt::Key_Return);
    });
    execDriven(dialog, [&] {
        EXPECT_EQ(focused(), dialog.titleEdit);
        QTest::mouseClick(dialog.cancelButton, Qt::LeftButton);
    });
    execDriven(dialog, [&] {
        EXPECT_EQ(focused(), dialog.titleEdit);
        press(Qt::Key_Escape);
    });
}

TEST(PageDialogTest, CloseRequestsDoNotEndIt)
{
    PageDialog dialog;
    EXPECT_FALSE(dialog.windowFlags() & Qt::WindowCloseButtonHint);
    bool stillOpen = false;
    const int result = execDriven(dialog, [&] {
        // close() gives false when the window refuses the close event.
        EXPECT_FALSE(dialog.close());
        // Lets the event loop run, so that a close put off until later would show before the
        // visibility is read.
        QTest::qWait(10);
        // Read while the loop still runs: once exec() returns the dialog is hidden whatever
        // happened here.
        stillOpen = dialog.isVisible();
        QTest::mouseClick(dialog.okButton, Qt::LeftButton);
    });
    EXPECT_TRUE(stillOpen);
    EXPECT_EQ(result, QDialog::Accepted);
}

TEST(PageDialogTest, FixedLayoutCentredOnTheScreen)
{
    PageDialog dialog;
    EXPECT_EQ(dialog.minimumSize(), QSize(427, 141));
    EXPECT_EQ(dialog.maximumSize(), QSize(427, 141));
    EXPECT_EQ(dialog.updateUrlLabel->geometry(), QRect(8, 56, 117, 16));
    EXPECT_EQ(dialog.updateUrlLabel->text(), QStringLiteral("更新ﾍﾟｰｼﾞURL："));
    EXPECT_TRUE(dialog.updateUrlLabel->font().bold());
    EXPECT_EQ(dialog.urlEdit->geometry(), QRect(136, 32, 281, 20));
    EXPECT_EQ(dialog.cancelButton->geometry(), QRect(256, 96, 89, 25));
    EXPECT_EQ(dialog.cancelButton->text(), QStringLiteral("ｷｬﾝｾﾙ"));
    EXPECT_FALSE(dialog.okButton->icon().isNull());
    EXPECT_TRUE(dialog.okButton->isDefault());

    dialog.show();
    // The frame's geometry is only meaningful once the window is on the screen.
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&dialog));
    EXPECT_EQ(dialog.size(), QSize(427, 141));
    const QPoint offset = dialog.frameGeometry().center() - dialog.screen()->availableGeometry().center();
    // The length is |dx| + |dy|, which leaves room for rounding in the two centres: an offset of
    // (1, 1) passes, (2, 1) does not.
    EXPECT_LE(offset.manhattanLength(), 2);
    dialog.done(QDialog::Rejected);
}

// Rows of `field` where its text differs from the same field left empty: where its letters are.
int letterRows(QLineEdit& field, const QString& text)
{
    // The field's own text is put back at the end, so the measurement leaves its contents as they
    // were.
    const QString kept = field.text();
    field.clear();
    const QImage empty = field.grab().toImage();
    field.setText(text);
    const QImage typed = field.grab().toImage();
    field.setText(kept);
    int rows = 0;
    // Compares the two pictures in strips one pixel high; each comparison adds 1 if the strip
    // differs and 0 if not.
    for (int y = 0; y < typed.height(); ++y)
        rows += typed.copy(0, y, typed.width(), 1) != empty.copy(0, y, empty.width(), 1);
    return rows;
}

TEST(PageDialogTest, ATallerFontGrowsTheRowsAndKeepsTheWidth)
{
    PageDialog dialog;
    dialog.setFont(JapaneseUiFont(22));
    const QLineEdit* const fields[] = {dialog.titleEdit, dialog.urlEdit, dialog.updateUrlEdit};
    const QLabel* const labels[] = {dialog.titleLabel, dialog.urlLabel, dialog.updateUrlLabel};
    EXPECT_GT(dialog.titleEdit->height(), 20);
    for (int i = 0; i < 3; ++i) {
        // right() is x + width - 1, so the usual address field at x 136, 281 wide, ends at 136 +
        // 281 - 1 = 416.
        EXPECT_EQ(fields[i]->geometry().right(), 416) << i; // the right edge stays
        EXPECT_GE(fields[i]->x(), labels[i]->geometry().right()) << i;
        if (i > 0) {
            EXPECT_GT(fields[i]->y(), fields[i - 1]->geometry().bottom()) << i;
            EXPECT_GT(labels[i]->y(), labels[i - 1]->geometry().bottom()) << i;
        }
    }
    EXPECT_GE(dialog.okButton->y(), dialog.updateUrlEdit->geometry().bottom() + 20);
    EXPECT_EQ(dialog.cancelButton->y(), dialog.okButton->y());
    EXPECT_EQ(dialog.width(), 427);
    // bottom() is the last row inside the button, hence the 1 before the margin of 20. In the
    // usual layout the buttons end at 96 + 25 - 1 = 120, and 120 + 1 + 20 gives the height of 141.
    EXPECT_EQ(dialog.height(), dialog.okButton->geometry().bottom() + 1 + 20);

    // Typed letters with descenders show whole: as many rows as in a field with room to spare.
    const QString typed = QStringLiteral("diary gjpqy 漢字");
    // Same font and width but four times the height, so only a lack of height in the title field
    // can make the counts differ. Counting rows, not comparing positions, allows the text to sit
    // lower in the taller field.
    QLineEdit roomy;
    roomy.setFont(dialog.titleEdit->font());
    roomy.resize(dialog.titleEdit->width(), 4 * dialog.titleEdit->height());
    EXPECT_EQ(letterRows(*dialog.titleEdit, typed), letterRows(roomy, typed));
}

TEST(Pictures, AllLoadAsIcons)
{
    for (const char* name : {"koushin", "regist", "change", "delete", "check"}) {
        const QString path = QStringLiteral(":/icons/%1.svg").arg(QLatin1String(name));
        ASSERT_TRUE(QFile::exists(path)) << name;
        // An existing file is not enough: the pixmap stays null if Qt cannot render the SVG.
        EXPECT_FALSE(QIcon(path).pixmap(24, 24).isNull()) << name;
    }
}

// ---- An address alone: the page's own title ----------------------------------------------------

class AddressAlone : public testing::Test {
protected:
    void SetUp() override
    {
        const QByteArray title = QStringEncoder("Shift_JIS").encode(QStringLiteral("町内会のお知らせ, 1月"));
        // The charset stands only in the meta tag, not in the HTTP header, so the title reads
        // correctly only if the page itself is consulted for its encoding.
        server.respond("/page", "HTTP/1.0 200 OK\r\nContent-Type: text/html\r\n\r\n<html><head>"
                                "<meta http-equiv=\"Content-Type\" content=\"text/html; charset=Shift_JIS\">"
                                "<TITLE>" +
                                    title + "</TITLE></head><body></body></html>");
        server.respond("/untitled", "HTTP/1.0 200 OK\r\nContent-Type: text/html\r\n\r\n<p>nothing</p>");
    }

    // Types `address` into the address field as the user would (the title left empty).
    void typeAddress(PageDialog& dialog, const QString& address)
    {
        // Relies on the focus being in the title, as it is when the dialog opens; call it first in
        // a drive.
        press(Qt::Key_Tab);
        ASSERT_EQ(focused(), dialog.urlEdit);
        type(address);
    }

    // GoogleTest builds a new fixture for each test, so `requests` starts empty and can be counted
    // exactly.
    test::LoopbackServer server;
};

TEST_F(AddressAlone, TheTitleComesWhileTheUserGoesOnTyping)
{
    PageDialog dialog;
    QSignalSpy fetched(&dialog, &PageDialog::pageTitleFetched);
    // Held before the dialog opens, so the answer cannot overtake the checks made while the fetch
    // is under way.
    server.hold("/page");
    const int result = execDriven(dialog, [&] {
        typeAddress(dialog, server.url("/page"));
        EXPECT_EQ(dialog.updateUrlEdit->placeholderText(), server.url("/page"));
        ASSERT_TRUE(QTest::qWaitFor([&] { return !server.requests.isEmpty(); }, 5000));
        EXPECT_EQ(dialog.titleEdit->placeholderText(), QStringLiteral("ﾍﾟｰｼﾞのﾀｲﾄﾙを取得しています…"));
        // The answer is held: the dialog takes keys all the same.
        press(Qt::Key_Tab);
        type(QStringLiteral("http://example.jp/new.html"));
        EXPECT_EQ(dialog.updateUrlEdit->text(), QStringLiteral("http://example.jp/new.html"));
        server.release();
        // wait() counts only signals emitted while it runs, which is why the answer is released
        // just before it.
        ASSERT_TRUE(fetched.wait(5000));
        // Shown for the user to keep or change, mended as the list can hold it.
        EXPECT_EQ(dialog.titleEdit->text(), QStringLiteral("町内会のお知らせ， 1月"));
        press(Qt::Key_Return);
    });
    EXPECT_EQ(result, QDialog::Accepted);
    // One request for the whole address: the unfinished addresses passed through while typing did
    // not reach the server.
    EXPECT_EQ(server.requests, QStringList{"GET /page HTTP/1.1"});
}

TEST_F(AddressAlone, ATitleTheUserTypedIsNeverReplaced)
{
    PageDialog dialog;
    QSignalSpy fetched(&dialog, &PageDialog::pageTitleFetched);
    server.hold("/page");
    execDriven(dialog, [&] {
        typeAddress(dialog, server.url("/page"));
        ASSERT_TRUE(QTest::qWaitFor([&] { return !server.requests.isEmpty(); }, 5000));
        dialog.titleEdit->setFocus();
        // Typed while the answer is still held, so the fetched title arrives at a field that is no
        // longer empty.
        type(QStringLiteral("自分の題"));
        server.release();
        // The signal comes even when the title is not used, so the check after it cannot run too
        // early.
        ASSERT_TRUE(fetched.wait(5000));
        EXPECT_EQ(dialog.titleEdit->text(), QStringLiteral("自分の題"));
        press(Qt::Key_Escape);
    });
    // A modify opens with the title filled: a changed address asks for nothing.
    dialog.titleEdit->setText(QStringLiteral("題"));
    dialog.urlEdit->setText(server.url("/other"));
    execDriven(dialog, [&] {
        typeAddress(dialog, QStringLiteral("x"));
        // Twice the pause, so a fetch started by the changed address would have had time to begin.
        QTest::qWait(PageDialog::kAddressPauseMs * 2);
        EXPECT_EQ(dialog.titleEdit->text(), QStringLiteral("題"));
        press(Qt::Key_Escape);
    });
    // The single request is the one from the first opening.
    EXPECT_EQ(server.requests.size(), 1);
}

TEST_F(AddressAlone, APageWithoutATitleLeavesTheFieldEmptyAndSaysSo)
{
    PageDialog dialog;
    QSignalSpy fetched(&dialog, &PageDialog::pageTitleFetched);
    execDriven(dialog, [&] {
        typeAddress(dialog, server.url("/untitled"));
        ASSERT_TRUE(fetched.wait(5000));
        EXPECT_EQ(dialog.titleEdit->text(), QString());
        EXPECT_EQ(dialog.titleEdit->placeholderText(), QStringLiteral("ﾍﾟｰｼﾞのﾀｲﾄﾙを取得できませんでした"));
        press(Qt::Key_Escape);
    });
    // The next opening starts afresh.
    EXPECT_EQ(dialog.titleEdit->placeholderText(), QString());
}

} // namespace
} // namespace koushin
