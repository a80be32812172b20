/*
 * Carries the page list to and from files. Each direction has a step that asks for a path and
 * hands it to a second step that does the work, which can also be called with a path directly. An
 * import leaves the table alone here: the pages read go to the offer callback with a text saying
 * where they came from. An export writes the table out and reports the result. Both directions
 * share the last path chosen.
 */
#include "ui/ListExchange.h"

#include "exchange/ImportPlan.h"
#include "exchange/ListForms.h"
#include "pages/PageTable.h"
#include "ui/ImportPreview.h"
#include "ui/RunCommand.h"

#include <QDir>
#include <QFileDialog>
#include <QFileInfo>

namespace koushin {

namespace {

const QString kOpenFilter = QStringLiteral("ﾌﾞｯｸﾏｰｸ、OPML、ﾃｷｽﾄ (*.html *.htm *.opml *.xml *.txt);;すべてのﾌｧｲﾙ (*)");
const QString kSaveFilters[] = {QStringLiteral("ﾌﾞｯｸﾏｰｸ (*.html)"), QStringLiteral("OPML (*.opml)"),
                                QStringLiteral("ﾃｷｽﾄ (*.txt)")};
// Paired with kSaveFilters by index: filter 1, OPML, gives the suffix of ListForm::Opml. The loop
// in chooseFile counts to 3, so a new form changes both arrays and that count.
const ListForm kSaveForms[] = {ListForm::Bookmarks, ListForm::Opml, ListForm::Text};

QString formName(ListForm form)
{
    switch (form) {
    case ListForm::Bookmarks:
        return QStringLiteral("ﾌﾞｯｸﾏｰｸ");
    case ListForm::Opml:
        return QStringLiteral("OPML");
    case ListForm::Text:
        break;
    }
    return QStringLiteral("ﾃｷｽﾄ");
}

} // namespace

// The window owns this object as its parent. The table, messages and files are held by reference
// and must stay valid while a command can run.
ListExchange::ListExchange(QWidget& window, Messages& messages, PageTable& table, const ProgramFiles& files,
                           PagesOffer offer)
    : QObject(&window), window_(window), messages_(messages), table_(table), files_(files), offer_(std::move(offer))
{
}

std::optional<QString> ListExchange::chooseFile(bool save)
{
    std::optional<QString> chosen;
    if (answered_) {
        // A preset answer serves one call. An empty one means cancelled, hence the separate flag.
        chosen = std::exchange(nextFile_, std::nullopt);
        answered_ = false;
    } else {
        QFileDialog dialog(&window_);
        dialog.setOption(QFileDialog::DontUseNativeDialog);
        if (save) {
            dialog.setWindowTitle(QStringLiteral("ﾎｰﾑﾍﾟｰｼﾞの書き出し"));
            dialog.setAcceptMode(QFileDialog::AcceptSave);
            dialog.setFileMode(QFileDialog::AnyFile);
            dialog.setNameFilters(QStringList(std::begin(kSaveFilters), std::end(kSaveFilters)));
            // Matches the first filter, since filterSelected tells only of later picks. Qt adds it
            // only to a name without a suffix: "pages" becomes "pages.html".
            dialog.setDefaultSuffix(QStringLiteral("html"));
            // The name's end follows the form picked, so that the file is written in that form.
            connect(&dialog, &QFileDialog::filterSelected, &dialog, [&dialog](const QString& filter) {
                for (int i = 0; i < 3; ++i) {
                    if (filter == kSaveFilters[i])
                        dialog.setDefaultSuffix(SuffixOf(kSaveForms[i]));
                }
            });
        } else {
            dialog.setWindowTitle(QStringLiteral("ﾎｰﾑﾍﾟｰｼﾞの取り込み"));
            dialog.setAcceptMode(QFileDialog::AcceptOpen);
            dialog.setFileMode(QFileDialog::ExistingFile);
            dialog.setNameFilter(kOpenFilter);
        }
        if (!lastFile_.isEmpty())
            dialog.selectFile(lastFile_);
        if (dialog.exec() == QDialog::Accepted && !dialog.selectedFiles().isEmpty())
            chosen = dialog.selectedFiles().constFirst();
    }
    // A cancel keeps the earlier path.
    if (chosen)
        lastFile_ = *chosen;
    return chosen;
}

void ListExchange::importFile()
{
    if (const std::optional<QString> path = chooseFile(false))
        importFrom(*path);
}

void ListExchange::importFrom(const QString& path)
{
    PagesFile file;
    // A file that cannot be read changes nothing: the box names it and says why.
    if (!RunCommand(messages_, [&] { file = ReadPagesFile(path); }))
        return;
    // One arg call for both values: chained calls would also replace a "%2" inside the path.
    QString source = QStringLiteral("ﾌｧｲﾙ %1 (%2)").arg(QDir::toNativeSeparators(path), formName(file.form));
    if (file.skippedLines > 0)
        source += QStringLiteral("。ｱﾄﾞﾚｽのない %1 行は読み飛ばしました").arg(file.skippedLines);
    offer_(file.pages, source);
}

void ListExchange::exportList()
{
    if (const std::optional<QString> path = chooseFile(true))
        exportTo(*path);
}

void ListExchange::exportTo(const QString& path)
{
    // A failed export throws past the success message, which names the path ExportList returned.
    RunCommand(messages_, [&] {
        const QString written = ExportList(table_, path, files_.filesDir, files_.own());
        messages_.information(QStringLiteral("%1 件のﾍﾟｰｼﾞを %2 に書き出しました")
                                  .arg(table_.entryCount())
                                  .arg(QDir::toNativeSeparators(written)));
    });
}

} // namespace koushin
