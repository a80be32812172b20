// What changed in an updated page, as the window shows it: the commands that open the view, what it
// shows for each kind of change, what it says when there is nothing to show, the tip of the mark,
// and the view read and copied by keyboard.

#include "LoopbackServer.h"
#include "WindowFixture.h"

#include "check/ChangeSignal.h"
#include "check/PageMemory.h"
#include "check/PageText.h"
#include "ui/ChangesView.h"

#include <QAction>
#include <QClipboard>
#include <QContextMenuEvent>
#include <QLineEdit>
#include <QMenu>
#include <QPushButton>
#include <QSignalSpy>
#include <QStringEncoder>
#include <QTextBlock>
#include <QTextBrowser>
#include <QTextDocument>

#include <chrono>

namespace koushin::test {
namespace {

// The same moment as kRowTime, as a count of seconds. The two must stay equal, because the texts
// carry kSeen and the rows carry kRowTime.
constexpr qint64 kSeen = 1799064000; // 04-Jan-2027 21:00:00 in Japan
const QString kRowTime = QStringLiteral("04-Jan-2027 21:00:00");
// Deliberately not the time that versions() gives the earlier text, which is an hour before kSeen,
// 20:00:00 on 04-Jan. A test that expects this value so proves that the view took the time from
// the record and not from the text.
const QString kPreviousTime = QStringLiteral("03-Jan-2027 08:00:00");
const QByteArray kHtml = "text/html; charset=utf-8";

// Every page built here starts with the heading 日記, which counts as a line of its own: a page
// emptied of its one paragraph loses two lines, not one.
QByteArray page(const QByteArray& body)
{
    return "<html><body><h1>日記</h1>" + body + "</body></html>";
}

// The earlier text is put in as the current version first, so that TakeVersion has something to
// move to the previous place when the later text arrives. Both go through ReadPageText with the
// same content type, so the bytes must be in the charset that `type` names.
KeptText versions(const QByteArray& before, const QByteArray& after, const QByteArray& type = kHtml)
{
    KeptText kept;
    kept.current = TextVersion::Of(ReadPageText(before, type), kSeen - 3600);
    TakeVersion(kept, TextVersion::Of(ReadPageText(after, type), kSeen), true);
    return kept;
}

// A row's page as the checks left it: marked "Update!" with `text`, found by `how`.
struct Kept {
    int row;
    KeptText text;
    FoundBy how = FoundBy::Text;
    // An empty string here means that the record knows no time for the version before; the view
    // then has to fall back on the time kept with the text, if there is one.
    QString previousTime = kPreviousTime;
    QString mark = kUpdateMark;
};

// The view's words as the user meets them: the text, and the words marked new and gone.
struct Shown {
    QString text;
    QStringList added;
    QStringList gone;
};

// Reads the marking back from the character formats: underlined is new, struck out is gone. A
// fragment is a run of text in one format, so a changed word gives one entry however long it is,
// and words in different lines give separate entries in document order.
Shown shownIn(const QTextDocument& document)
{
    Shown shown{document.toPlainText(), {}, {}};
    for (QTextBlock block = document.begin(); block.isValid(); block = block.next()) {
        for (auto it = block.begin(); !it.atEnd(); ++it) {
            const QTextFragment fragment = it.fragment();
            if (fragment.charFormat().fontUnderline())
                shown.added << fragment.text();
            if (fragment.charFormat().fontStrikeOut())
                shown.gone << fragment.text();
        }
    }
    return shown;
}

class WindowChanges : public WindowFixture {
protected:
    // Six pages, T1 to T6, with their times; the memory of the checks holds `kept`.
    void openWith(const QList<Kept>& kept)
    {
        PageMemory memory;
        for (const Kept& k : kept) {
            PageRecord& record = memory.record(QStringLiteral("http://v%1/").arg(k.row));
            record.time = kRowTime;
            record.previousTime = k.previousTime;
            record.how = k.how;
            record.mark = k.mark;
            // Only a failed page has a reason; for the other marks it stays empty.
            record.reason = k.mark == kErrorMark ? QStringLiteral("接続を拒否されました") : QString();
            record.checked = kRowTime;
            record.text = k.text;
        }
        memory.save(path("koushin.pages"), {});
        QByteArray list;
        for (int i = 1; i <= 6; ++i) {
            const QByteArray n = QByteArray::number(i);
            list += "T" + n + "," + kRowTime.toLatin1() + ",http://u" + n + "/,http://v" + n + "/\r\n";
        }
        open(settings(), list);
    }
    // Can be null, for instance before the view has been opened, so callers test it before use.
    ChangesView* view() const { return changesView(form); }
    bool viewShown() const { return view() && view()->isVisible(); }
    void closeView()
    {
        if (view())
            view()->close();
    }
    // Rows in these tests count from 1 and model indexes from 0, hence the minus one; the column
    // is passed as it is.
    QString tip(int row, int column = C::Mark) const
    {
        return form->table().data(form->table().index(row - 1, column), Qt::ToolTipRole).toString();
    }
    // An open view is closed first, so that a visible one afterwards is the work of this call and
    // not left from the row before. The check is an EXPECT because an ASSERT cannot be used in a
    // function that returns a value; the null test then yields an empty Shown instead of a crash.
    Shown shownFor(int row)
    {
        closeView();
        form->showChanges(row);
        EXPECT_TRUE(viewShown());
        return view() ? shownIn(*view()->changesText->document()) : Shown{};
    }
};

// The two pages differ in one number within a line, so a right result marks 298 and 398 alone and
// leaves the rest of the line plain.
const QByteArray kPriceBefore = page("<p>本日の特価 ｺｰﾋｰ 298円</p>");
const QByteArray kPriceAfter = page("<p>本日の特価 ｺｰﾋｰ 398円</p>");

TEST_F(WindowChanges, TheViewOpensFromTheMenuTheKeyTheRowMenuAndADoubleClickOnTheMark)
{
    openWith({Kept{2, versions(kPriceBefore, kPriceAfter)}});
    // Each way is run from the same start in the loop below: view closed, window active, row 2
    // clicked, list of opened addresses empty.
    const struct {
        const char* name;
        std::function<void()> open;
    } ways[] = {
        {"menu 表示", [this] { changesAction(form)->trigger(); }},
        {"Ctrl+D", [this] { QTest::keyClick(pageGrid(form), Qt::Key_D, Qt::ControlModifier); }},
        {"row menu",
         [this] {
             // The event is sent straight to the viewport with both its local and its global
             // position. The lines after sendEvent run only if the menu opens without blocking. A
             // failed ASSERT here leaves just this lambda; the loop's own ASSERT on the view then
             // ends the test.
             const QPoint at = cellCentre(2);
             QContextMenuEvent event(QContextMenuEvent::Mouse, at, viewport()->mapToGlobal(at));
             QApplication::sendEvent(viewport(), &event);
             ASSERT_TRUE(rowMenu(form)->isVisible());
             ASSERT_TRUE(rowChangesAction(form)->isEnabled());
             rowChangesAction(form)->trigger();
             // Triggering the action from code does not close the menu as a click would, and a
             // menu left open would take the input meant for the next way.
             rowMenu(form)->hide();
         }},
        {"double click on the mark",
         [this] { QTest::mouseDClick(viewport(), Qt::LeftButton, {}, cellCentre(2, C::Mark)); }},
    };
    EXPECT_EQ(changesAction(form)->text(), "変更点を表示(&V)");
    EXPECT_TRUE(viewMenu(form)->actions().contains(changesAction(form)));
    for (const auto& way : ways) {
        SCOPED_TRACE(way.name);
        closeView();
        activate();
        click(2);
        opened.clear();
        way.open();
        ASSERT_TRUE(viewShown());
        EXPECT_EQ(view()->titleEdit->text(), "T2");
        EXPECT_EQ(view()->windowTitle(), "変更点 - T2");
        EXPECT_TRUE(view()->changesText->toPlainText().contains("変更後：本日の特価 ｺｰﾋｰ 398円"));
        // Matters most for the double click, which on other cells opens the page: on the mark it
        // must show the changes and nothing else.
        EXPECT_TRUE(opened.isEmpty()) << opened.join(' ').toStdString();
    }

    // A row not marked has nothing to show: the command is off, and its mark opens the page as the
    // rest of a row does; so does a marked row's title.
    closeView();
    activate();
    click(1);
    EXPECT_FALSE(changesAction(form)->isEnabled());
    // The key is pressed although the command is off, to show that the shortcut is off with it.
    QTest::keyClick(pageGrid(form), Qt::Key_D, Qt::ControlModifier);
    EXPECT_FALSE(viewShown());
    opened.clear();
    QTest::mouseDClick(viewport(), Qt::LeftButton, {}, cellCentre(1, C::Mark));
    EXPECT_EQ(opened, QStringList{"http://u1/"});
    opened.clear();
    QTest::mouseDClick(viewport(), Qt::LeftButton, {}, cellCentre(2, C::Title));
    EXPECT_EQ(opened, QStringList{"http://u2/"});
    EXPECT_FALSE(viewShown());
}

TEST_F(WindowChanges, WhatChangedIsShownInPageOrderWithItsWordsMarked)
{
    // 400 numbered words, each followed by a space, 3089 characters once trimmed. The space in
    // "word200 " makes sure that one whole word is replaced, and "changed" is as long as
    // "word200", so both versions have the same length.
    QString longLine;
    for (int w = 0; w < 400; ++w)
        longLine += QStringLiteral("word%1 ").arg(w);
    QString longChanged = longLine;
    longChanged.replace(QStringLiteral("word200 "), QStringLiteral("changed "));
    QStringEncoder sjis("Shift_JIS");
    // `shown` is the whole text of the view: a line of counts (added, removed, changed), then the
    // changes in page order. For a long line only 80 characters on each side of the change are
    // expected, which here is ten words, word190 to word199 and word201 to word210, with the full
    // length after them.
    const struct {
        const char* name;
        KeptText text;
        QString shown;
        QStringList added;
        QStringList gone;
    } cases[] = {
        {"a line added",
         versions(page("<p>一日目</p><p>三日目</p>"), page("<p>一日目</p><p>二日目</p><p>三日目</p>")),
         "追加 1 件、削除 0 件、変更 0 件\n追加：二日目",
         {"二日目"},
         {}},
        {"a line removed",
         versions(page("<p>一日目</p><p>二日目</p><p>三日目</p>"), page("<p>一日目</p><p>三日目</p>")),
         "追加 0 件、削除 1 件、変更 0 件\n削除：二日目",
         {},
         {"二日目"}},
        {"a line changed",
         versions(kPriceBefore, kPriceAfter),
         "追加 0 件、削除 0 件、変更 1 件\n変更前：本日の特価 ｺｰﾋｰ 298円\n変更後：本日の特価 ｺｰﾋｰ 398円",
         {"398"},
         {"298"}},
        {"in page order",
         versions(page("<p>a</p><p>b</p><p>c</p>"), page("<p>z</p><p>a</p><p>c</p><p>d</p>")),
         "追加 2 件、削除 1 件、変更 0 件\n追加：z\n削除：b\n追加：d",
         {"z", "d"},
         {"b"}},
        {"a word changed in a long line",
         versions(page("<p>" + longLine.toUtf8() + "</p>"), page("<p>" + longChanged.toUtf8() + "</p>")),
         QStringLiteral(
             "追加 0 件、削除 0 件、変更 1 件\n変更前：…%1word200%2… (全 %3 文字)\n変更後：…%1changed%2… (全 %4 文字)")
             .arg(longLine.mid(longLine.indexOf("word200") - 80, 80), longLine.mid(longLine.indexOf("word200") + 7, 80))
             .arg(longLine.trimmed().size())
             .arg(longChanged.trimmed().size()),
         {"changed"},
         {"word200"}},
        {"a page in Shift_JIS",
         versions(sjis.encode(QString::fromUtf8(kPriceBefore)), sjis.encode(QString::fromUtf8(kPriceAfter)),
                  "text/html; charset=Shift_JIS"),
         "追加 0 件、削除 0 件、変更 1 件\n変更前：本日の特価 ｺｰﾋｰ 298円\n変更後：本日の特価 ｺｰﾋｰ 398円",
         {"398"},
         {"298"}},
        {"a page that became empty",
         versions(page("<p>一日目</p>"), "<html></html>"),
         "追加 0 件、削除 2 件、変更 0 件\n削除：日記\n削除：一日目",
         {},
         {"日記", "一日目"}},
        // The page's text is text, whatever it looks like.
        {"markup in the text",
         versions(page("<p>a</p>"), page("<p>a</p><p>1 &lt; 2 &amp;&amp; &lt;i&gt;x&lt;/i&gt;</p>")),
         "追加 1 件、削除 0 件、変更 0 件\n追加：1 < 2 && <i>x</i>",
         {"1 < 2 && <i>x</i>"},
         {}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // The window of the case before is destroyed first, so that the new memory and list are
        // written with no window open and are read by a fresh one.
        form.reset();
        openWith({Kept{1, c.text}});
        const Shown shown = shownFor(1);
        EXPECT_EQ(shown.text, c.shown);
        EXPECT_EQ(shown.added, c.added);
        EXPECT_EQ(shown.gone, c.gone);
    }
}

// Three lines differ but one is shown. The visitor counter is left out because its word is
// recorded as noise; the "3分前" to "1時間前" line is left out with no such record; the stock count, 3
// to 2, is a real change.
TEST_F(WindowChanges, NoiseIsNeverShown)
{
    KeptText text = versions(page("<p>あなたは 100 人目</p><p>在庫 3 個</p><p>3分前</p>"),
                             page("<p>あなたは 180 人目</p><p>在庫 2 個</p><p>1時間前</p>"));
    // The key is the path of the text node, where p[1] is the first paragraph since the h1 is not
    // counted among them. The word numbers start at 0, so 4 is the fifth.
    text.noise.insert(QStringLiteral("html[1]/body[1]/p[1]/text()[1]"), {4}); // the counter, its fifth word
    openWith({Kept{3, text}});
    const Shown shown = shownFor(3);
    EXPECT_EQ(shown.text, "追加 0 件、削除 0 件、変更 1 件\n変更前：在庫 3 個\n変更後：在庫 2 個");
    EXPECT_TRUE(tip(3).contains("変更：3 → 2")) << tip(3).toStdString();
}

TEST_F(WindowChanges, APageWithoutItsVersionBeforeSaysWhyThereIsNothingToShow)
{
    // Has a current version and a null previous one: the body has been read once, and there is
    // nothing to compare it with.
    KeptText bodyRead;
    bodyRead.current = TextVersion::Of(ReadPageText(kPriceAfter, kHtml), kSeen);
    // Has a digest for both versions but no text, so it is known that the data changed and not
    // what changed in it.
    KeptText picture;
    picture.previous.digest = "aa";
    picture.previous.seen = kSeen - 33 * 3600; // 03-Jan-2027 12:00:00 in Japan
    picture.current.digest = "bb";
    const struct {
        const char* name;
        Kept kept;
        QString shown;
        QString tip;
    } cases[] = {
        {"watched by its Last-Modified, its body read now",
         {1, bodyRead, FoundBy::Server, {}},
         "このﾍﾟｰｼﾞの更新は、ｻｰﾊﾞｰが示す更新日時 (Last-Modified) だけでわかったもので、前の版の本文は読んでいないため、"
         "変更点はありません。今の版の本文は読んだので、次に更新日時が変わったときは、本文を比べて変更点を示します",
         "このﾍﾟｰｼﾞの更新は、ｻｰﾊﾞｰが示す更新日時 (Last-Modified) だけでわかったもので、前の版の本文は読んでいないため、"
         "変更点はありません"},
        {"watched by its Last-Modified, its body never read",
         {2, {}, FoundBy::Server, {}},
         "このﾍﾟｰｼﾞの更新は、ｻｰﾊﾞｰが示す更新日時 (Last-Modified) だけでわかったもので、本文はまだ読んでいないため、"
         "変更点はありません。本文を読んだ後の更新から、変更点を示します",
         "このﾍﾟｰｼﾞの更新は、ｻｰﾊﾞｰが示す更新日時 (Last-Modified) だけでわかったもので、本文はまだ読んでいないため、"
         "変更点はありません"},
        {"watched by its text, first seen",
         {3, bodyRead, FoundBy::Text, {}},
         "前の版の本文がないため (初めての確認か、記録がなくなったため)、変更点はありません。"
         "次にﾍﾟｰｼﾞが変わったときから、変更点を示します",
         "前の版の本文がないため (初めての確認か、記録がなくなったため)、変更点はありません"},
        {"a picture",
         {4, picture, FoundBy::Tag, {}},
         "このﾍﾟｰｼﾞは文字ではないﾃﾞｰﾀ (画像など) のため、変わったことだけがわかります。変更点は文字では示せません",
         "このﾍﾟｰｼﾞは文字ではないﾃﾞｰﾀ (画像など) のため、変わったことだけがわかります"},
    };
    // All four cases live in one window, each in its own row, so the row numbers in the table must
    // differ.
    QList<Kept> kept;
    for (const auto& c : cases)
        kept << c.kept;
    openWith(kept);
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(shownFor(c.kept.row).text, c.shown);
        // The records have no previous time, so the field shows when the earlier body was read,
        // with a note saying so, or なし when there is no earlier version. Of the four only the
        // picture has one: 33 hours before 21:00 on 04-Jan is 12:00 on 03-Jan.
        EXPECT_EQ(view()->previousTimeEdit->text(),
                  c.kept.text.previous.isNull() ? "なし" : "03-Jan-2027 12:00:00 (本文を読んだ日時)");
        // The tip carries the first part of the view's message, between the mark and the hint on
        // how to open the view.
        EXPECT_EQ(tip(c.kept.row), "Update!\n" + c.tip + "\nﾀﾞﾌﾞﾙｸﾘｯｸか Ctrl+D で変更点を表示");
    }
}

TEST_F(WindowChanges, TheTipsOfTheMarksGiveTheFirstChangedWordsAndKeepTheirOtherNews)
{
    // Five lines, each keeping its old words and gaining a tail. As nothing was taken away, the
    // old side of each change reads (なし).
    QByteArray many, more;
    for (int i = 0; i < 5; ++i) {
        many += "<p>line " + QByteArray::number(i) + "</p>";
        more += "<p>line " + QByteArray::number(i) + " and a long tail that goes on and on past what a tip shows</p>";
    }
    openWith({Kept{1, versions(kPriceBefore, kPriceAfter)},
              {2, versions(page(many), page(more))},
              {3, versions(page("<p>a</p>"), page("<p>a</p><p>新しい記事</p>"))},
              {4, {}, FoundBy::Text, {}, kErrorMark}});
    const QString hint = QStringLiteral("\nﾀﾞﾌﾞﾙｸﾘｯｸか Ctrl+D で変更点を表示");
    EXPECT_EQ(tip(1), "Update!\n変更：298 → 398" + hint);
    // Three of the five changes are listed and the other two are counted. The tail is cut after
    // "past", 40 characters in, and ends with an ellipsis.
    EXPECT_EQ(tip(2), "Update!\n変更：(なし) → and a long tail that goes on and on past…\n"
                      "変更：(なし) → and a long tail that goes on and on past…\n"
                      "変更：(なし) → and a long tail that goes on and on past…\nほか 2 件" +
                          hint);
    EXPECT_EQ(tip(3), "Update!\n追加：新しい記事" + hint);
    // Why a page failed, and how a time was found, as before.
    EXPECT_EQ(tip(4), "ｴﾗｰ\n接続を拒否されました");
    EXPECT_EQ(tip(1, C::Updated), kRowTime + "\nﾍﾟｰｼﾞの変化を見つけた日時 (本文による)\n最終確認 " + kRowTime);
}

TEST_F(WindowChanges, TheViewIsReadAndCopiedByKeyboardAndOpensThePage)
{
    KeptText text = versions(kPriceBefore, kPriceAfter);
    // Row 5 has the same texts but no previous time; it serves further down as the row whose
    // address is not a web page.
    openWith({Kept{2, text}, Kept{5, text, FoundBy::Text, QString()}});
    activate();
    click(2);
    changesAction(form)->trigger();
    ASSERT_TRUE(viewShown());
    // This reference is used again after showChanges(5), so the test relies on the view being one
    // object that is filled anew for another row, not a new one each time.
    ChangesView& v = *view();
    // Focus is given to a widget only once its window is active, so the focus and key checks below
    // would fail at random without this wait.
    ASSERT_TRUE(QTest::qWaitFor([&] { return QApplication::activeWindow() == &v; }));
    // The page and both versions' times on top.
    EXPECT_EQ(v.addressEdit->text(), "http://u2/");
    EXPECT_EQ(v.updateAddressEdit->text(), "http://v2/");
    EXPECT_EQ(v.previousTimeEdit->text(), kPreviousTime);
    EXPECT_EQ(v.currentTimeEdit->text(), kRowTime);
    // The changes, named for screen readers, have the keys: the cursor reads them, Ctrl+A and Ctrl+C copy them.
    EXPECT_EQ(QApplication::focusWidget(), v.changesText);
    EXPECT_EQ(v.changesText->accessibleName(), "変更点");
    EXPECT_TRUE(v.changesText->isReadOnly());
    // Read-only text in Qt can by default be selected by mouse but not by keyboard; without this
    // flag the cursor keys and selection by keys would not work.
    EXPECT_TRUE(v.changesText->textInteractionFlags() & Qt::TextSelectableByKeyboard);
    // Emptied first, so that the text found there can only come from the Ctrl+C below.
    QApplication::clipboard()->clear();
    pressOnFocus(Qt::Key_A, Qt::ControlModifier);
    pressOnFocus(Qt::Key_C, Qt::ControlModifier);
    EXPECT_EQ(QApplication::clipboard()->text(),
              "追加 0 件、削除 0 件、変更 1 件\n変更前：本日の特価 ｺｰﾋｰ 298円\n変更後：本日の特価 ｺｰﾋｰ 398円");
    // It can be made larger than it opens, and smaller.
    EXPECT_LT(v.minimumSize().width(), v.width());
    EXPECT_GT(v.maximumSize().width(), v.width());

    // ﾌﾞﾗｳｻﾞで開く opens the page as the window does; a page that is no web page asks first.
    opened.clear();
    EXPECT_EQ(v.openButton->text(), "ﾌﾞﾗｳｻﾞで開く");
    v.openButton->click();
    EXPECT_EQ(opened, QStringList{"http://u2/"});
    form->table().ReplaceEntry(5, "T5", "/etc/passwd", "http://v5/");
    form->table().SetCell(C::Mark, 5, kUpdateMark);
    form->showChanges(5);
    opened.clear();
    // The answer No has to be set before the click, because the question is asked and answered
    // within it.
    messages.setNextAnswer(false);
    v.openButton->click();
    EXPECT_TRUE(opened.isEmpty());
    ASSERT_EQ(messages.shown.size(), 1);
    EXPECT_TRUE(messages.shown[0].startsWith("question(No) 確認: 「/etc/passwd」はWebﾍﾟｰｼﾞ"))
        << messages.shown[0].toStdString();
    // Escape closes it.
    v.changesText->setFocus();
    // Pressed while the text has the focus, since the key has to get from there to the window for
    // the view to close.
    pressOnFocus(Qt::Key_Escape);
    EXPECT_FALSE(v.isVisible());
}

TEST_F(WindowChanges, APageEveryLineOfWhichChangedShowsItsFirstChangesAndCountsTheRest)
{
    // Built without page(), so there is no heading and each of the 5000 lines differs in its last
    // word.
    QByteArray before = "<html><body>", after = before;
    for (int i = 0; i < 5000; ++i) {
        before += "<p>line " + QByteArray::number(i) + " old</p>";
        after += "<p>line " + QByteArray::number(i) + " new</p>";
    }
    openWith({Kept{1, versions(before, after)}});
    const Shown shown = shownFor(1);
    // The counts cover all 5000 changes even though the list below them is cut short.
    EXPECT_TRUE(shown.text.startsWith("追加 0 件、削除 0 件、変更 5000 件\n変更前：line 0 old\n変更後：line 0 new\n"));
    EXPECT_TRUE(shown.text.endsWith("変更前：line 1999 old\n変更後：line 1999 new\nほか 3000 件の変更"))
        << shown.text.right(100).toStdString();
    EXPECT_EQ(shown.added.size(), 2000);
}

// Each check's findings reach the view and the tip: the first look has nothing to show, each change
// after it shows what changed since the version before, with that version's time.
TEST_F(WindowFixture, WhatEachCheckFoundIsShown)
{
    LoopbackServer server;
    // Captured by reference in the handler, so a new value changes what the next request gets
    // without touching the server.
    QByteArray price = "298";
    server.handle(QStringLiteral("/shop"), [&](const QByteArray&) {
        const QByteArray body = "<html><body><p>本日の特価 ｺｰﾋｰ " + price + "円</p></body></html>";
        // The length is that of the UTF-8 bytes, not of the characters, as HTTP requires.
        return "HTTP/1.1 200 OK\r\nContent-Type: text/html; charset=utf-8\r\nConnection: close\r\nContent-Length: " +
               QByteArray::number(body.size()) + "\r\n\r\n" + body;
    });
    const QByteArray address = server.url(QStringLiteral("/shop")).toUtf8();
    // The time is left empty, as for a page never checked, and one address serves both for opening
    // and for checking.
    open(settings(), "Shop,," + address + "," + address + "\r\n");
    // The spy is made before the check starts, so that its end cannot be missed. Returns the row's
    // time after the check, which the next check should turn into the time of the version before.
    auto check = [this] {
        QSignalSpy finished(form.get(), &MainWindow::checkFinished);
        checkAction(form)->trigger();
        EXPECT_TRUE(finished.wait(20000));
        return form->table().Cell(C::Updated, 1);
    };
    auto tip = [this] { return form->table().data(form->table().index(0, C::Mark), Qt::ToolTipRole).toString(); };
    const QString hint = QStringLiteral("\nﾀﾞﾌﾞﾙｸﾘｯｸか Ctrl+D で変更点を表示");

    check();
    ASSERT_EQ(form->table().Cell(C::Mark, 1), kUpdateMark);
    EXPECT_EQ(tip(),
              "Update!\n前の版の本文がないため (初めての確認か、記録がなくなったため)、変更点はありません" + hint);

    price = "398";
    // Kept before the second check overwrites the cell, to be compared with the view's previous
    // time.
    const QString first = form->table().Cell(C::Updated, 1);
    const QString second = check();
    ASSERT_EQ(form->table().Cell(C::Mark, 1), kUpdateMark);
    EXPECT_EQ(tip(), "Update!\n変更：298 → 398" + hint);
    form->showChanges(1);
    ASSERT_TRUE(changesView(form) && changesView(form)->isVisible());
    EXPECT_EQ(changesView(form)->previousTimeEdit->text(), first);
    EXPECT_EQ(changesView(form)->currentTimeEdit->text(), second);
    EXPECT_TRUE(changesView(form)->changesText->toPlainText().endsWith("変更後：本日の特価 ｺｰﾋｰ 398円"));

    // A tip asked for while the check is under way is what the memory held then, not after.
    price = "498";
    server.hold(QStringLiteral("/shop"));
    // Started by hand and not through check(), which would wait for an end that cannot come while
    // the server holds the answer.
    QSignalSpy finished(form.get(), &MainWindow::checkFinished);
    const qsizetype asked = server.requests.size();
    checkAction(form)->trigger();
    // Once the request has arrived the check is truly under way, so the tip read next is one taken
    // in the middle of it.
    ASSERT_TRUE(QTest::qWaitFor([&] { return server.requests.size() > asked; }));
    EXPECT_EQ(tip(), "Update!\n変更：298 → 398" + hint);
    server.release();
    ASSERT_TRUE(finished.wait(20000));
    const QString third = form->table().Cell(C::Updated, 1);
    // Compared with the version just before, 398, and not with the first, 298: each check moves
    // the current version to the previous place.
    EXPECT_EQ(tip(), "Update!\n変更：398 → 498" + hint);
    form->showChanges(1);
    EXPECT_EQ(changesView(form)->previousTimeEdit->text(), second);
    EXPECT_EQ(changesView(form)->currentTimeEdit->text(), third);
    EXPECT_TRUE(changesView(form)->changesText->toPlainText().endsWith("変更後：本日の特価 ｺｰﾋｰ 498円"));
}

} // namespace
} // namespace koushin::test
