#include "check/UpdateCheck.h"

#include "check/HttpClient.h"
#include "check/LastModified.h"
#include "check/Messages.h"
#include "pages/Error.h"
#include "pages/FileText.h"
#include "pages/PageTable.h"

#include <QStringList>

namespace koushin {

namespace {

constexpr int kTimeOutMilliseconds = 5000;
const QString kUpdateMark = QStringLiteral("Update!");

int entryCount(const PageTable& table)
{
    int n = 0;
    while (n < PageTable::kEntryRows && !table.Cell(PageTable::Title, n + 1).isEmpty())
        ++n;
    return n;
}

void writeReport(const QString& path, const QStringList& lines)
{
    QByteArray bytes;
    for (const QString& line : lines) {
        QByteArray encoded;
        if (!encodeLine(line, FileEncoding::System, encoded))
            throw Error("ﾌｧｲﾙ " + pathText(path) + " に書けない文字があります: 「" + line.toStdString() + "」");
        bytes += encoded;
        bytes += "\r\n";
    }
    replaceFile(path, bytes);
}

} // namespace

UpdateCheckResult CheckUpdates(const UpdateCheckContext& context)
{
    if (context.outputOn() && context.outputPath().isEmpty()) {
        context.messages.information(QStringLiteral("出力先が指定されていません"));
        return UpdateCheckResult::NoOutputPath;
    }

    PageTable& table = context.table;
    const int entries = entryCount(table);
    QStringList outputLines;
    for (int r = 1; r < PageTable::kRows; ++r) {
        if (table.Cell(PageTable::Title, r).isEmpty())
            break;
        if (context.progress)
            context.progress(r, entries);
        context.http.setTimeOut(kTimeOutMilliseconds);
        context.http.Get(table.Cell(PageTable::UpdateUrl, r));
        const QString t = QString::fromStdString(ConvertLastModified(SplitHeaderLines(context.http.Header())));
        outputLines.append(table.Cell(PageTable::Title, r) + u',' + table.Cell(PageTable::Url, r) + u',' + t);
        if (t != table.Cell(PageTable::Updated, r)) {
            table.SetCell(PageTable::Updated, r, t);
            table.SetCell(PageTable::Mark, r, kUpdateMark);
        } else {
            table.SetCell(PageTable::Mark, r, QString());
        }
    }

    if (context.outputOn())
        writeReport(context.outputPath(), outputLines);
    if (!context.silent)
        context.messages.information(QStringLiteral("更新日時を取得しました"));
    return UpdateCheckResult::Completed;
}

} // namespace koushin
