// The message boxes as the desktop shows them, with Qt's own texts in Japanese.

#include "QtPrinters.h"

#include "ui/MessageBoxes.h"
#include "ui/QtTranslation.h"
#include "ui/UiFont.h"

#include <QApplication>
#include <QDialog>
#include <QFileDialog>
#include <QLabel>
#include <QMessageBox>
#include <QPushButton>
#include <QTest>
#include <QTimer>

#include <gtest/gtest.h>

#include <functional>

namespace koushin {
namespace {

// Opens real message boxes in modal event loops and checks their texts, default button, font,
// width and owner. A test first arms whileBoxIsOpen, then makes the call that blocks; the
// inspection runs inside that call and copies what it sees into locals, which are checked after
// the box has closed. main creates the application and sets the flag below before the tests run.
bool translationInstalled = false;

// Runs `inspect` on the message box once it is open, then closes it with Return (its default button).
void whileBoxIsOpen(const std::function<void(QMessageBox&)>& inspect)
{
    // The zero timer fires only once an event loop runs, so this has to be called before the box
    // is opened. The lambda holds a copy of inspect because whileBoxIsOpen has returned by then.
    QTimer::singleShot(0, [inspect] {
        QMessageBox* box = nullptr;
        // The cast gives null for a modal widget that is not a message box, so the wait goes on
        // past a plain dialog underneath.
        if (!QTest::qWaitFor([&] { return (box = qobject_cast<QMessageBox*>(QApplication::activeModalWidget())); })) {
            ADD_FAILURE() << "no message box";
            return;
        }
        inspect(*box);
        QTest::keyClick(box, Qt::Key_Return);
    });
}

TEST(QtTexts, AreJapaneseWhateverTheLocale)
{
    ASSERT_TRUE(translationInstalled) << "Qt's Japanese translation (qt6-translations-l10n) is not installed";
    QMessageBox box(QMessageBox::Question, "c", "t", QMessageBox::Yes | QMessageBox::No | QMessageBox::Ok);
    EXPECT_EQ(box.button(QMessageBox::Yes)->text(), QStringLiteral("はい(&Y)"));
    EXPECT_EQ(box.button(QMessageBox::No)->text(), QStringLiteral("いいえ(&N)"));
    EXPECT_EQ(box.button(QMessageBox::Ok)->text(), QStringLiteral("OK"));

    QFileDialog dialog;
    // A native dialog would bring the platform's labels instead of Qt's translated ones.
    dialog.setOption(QFileDialog::DontUseNativeDialog);
    dialog.setAcceptMode(QFileDialog::AcceptSave);
    EXPECT_EQ(dialog.windowTitle(), QStringLiteral("名前を付けて保存"));
    EXPECT_EQ(dialog.labelText(QFileDialog::LookIn), QStringLiteral("アドレス:"));
}

TEST(MessageBoxes, QuestionsHaveTheDefaultTheyAskFor)
{
    struct Row {
        const char* name;
        bool defaultYes;
    };
    for (const Row& row : {Row{"delete: Yes", true}, Row{"open a file: No", false}}) {
        MessageBoxes boxes;
        QString defaultText;
        QString caption;
        whileBoxIsOpen([&](QMessageBox& box) {
            defaultText = box.defaultButton() ? box.defaultButton()->text() : QString();
            caption = box.windowTitle();
        });
        const bool answer = boxes.question("t", QStringLiteral("確認"), row.defaultYes);
        EXPECT_EQ(answer, row.defaultYes) << row.name; // Return takes the default
        EXPECT_EQ(defaultText, row.defaultYes ? QStringLiteral("はい(&Y)") : QStringLiteral("いいえ(&N)")) << row.name;
        EXPECT_EQ(caption, QStringLiteral("確認")) << row.name;
    }
}

TEST(MessageBoxes, ShowTextsAsTypedInTheWindowsFontWithRoomForTheCaption)
{
    const QString text = QStringLiteral("「<b>日記</b>ページ &lt;」\n二行目");
    struct Row {
        const char* name;
        std::function<void(MessageBoxes&)> show;
    };
    const Row rows[] = {
        {"information", [&](MessageBoxes& b) { b.information(text); }},
        {"error", [&](MessageBoxes& b) { b.error(text); }},
        {"question", [&](MessageBoxes& b) { b.question(text, QStringLiteral("確認"), true); }},
    };
    for (const Row& row : rows) {
        MessageBoxes boxes;
        QString shown;
        Qt::TextFormat format = Qt::RichText;
        QFont font;
        int width = 0;
        int captionWidth = 0;
        whileBoxIsOpen([&](QMessageBox& box) {
            // Qt's own object name for the text label. If it is not found, the initial values
            // stay, and the empty text and RichText fail the checks; Return still closes the box.
            const auto* label = box.findChild<QLabel*>(QStringLiteral("qt_msgbox_label"));
            if (label == nullptr)
                return;
            shown = label->text();
            format = label->textFormat();
            font = label->font();
            width = box.width();
            // The caption is measured in the bold application font: one 40 pixels wide asks for a
            // box of at least 160.
            QFont bold = QApplication::font();
            bold.setBold(true);
            captionWidth = QFontMetrics(bold).horizontalAdvance(box.windowTitle());
        });
        row.show(boxes);
        EXPECT_TRUE(shown.startsWith(text)) << row.name;
        // QLabel returns its source text in either format, so only this shows that the tags and
        // the entity are displayed literally.
        EXPECT_EQ(format, Qt::PlainText) << row.name;
        EXPECT_EQ(font.families(), JapaneseUiFont(12).families()) << row.name;
        EXPECT_EQ(font.pixelSize(), 12) << row.name;
        // Besides the caption, a title bar holds an icon and three boxes.
        EXPECT_GE(width, captionWidth + 120) << row.name;
    }
}

TEST(MessageBoxes, ShowOverTheDialogThatIsOpen)
{
    QWidget window;
    MessageBoxes boxes;
    boxes.setParent(&window);
    QDialog dialog(&window);
    QWidget* owner = nullptr;
    // Runs inside dialog.exec(): the error box opens over the dialog, Return closes it, and
    // reject() then lets exec() return.
    QTimer::singleShot(0, &dialog, [&] {
        whileBoxIsOpen([&](QMessageBox& box) { owner = box.parentWidget(); });
        boxes.error("x");
        dialog.reject();
    });
    dialog.exec();
    EXPECT_EQ(owner, &dialog);

    // owner still points to the dialog here, so the last check also fails if no box appears.
    whileBoxIsOpen([&](QMessageBox& box) { owner = box.parentWidget(); });
    boxes.information("y");
    EXPECT_EQ(owner, &window);
}

} // namespace
} // namespace koushin

int main(int argc, char** argv)
{
    qputenv("LANG", "C"); // the translation does not depend on the locale
    QApplication app(argc, argv);
    // Kept rather than acted on, so that the other tests run without the translation too.
    koushin::translationInstalled = koushin::InstallQtJapanese(app);
    testing::InitGoogleTest(&argc, argv);
    return RUN_ALL_TESTS();
}
