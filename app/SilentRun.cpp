#include "app/SilentRun.h"

#include "app/ProgramFiles.h"
#include "app/Settings.h"
#include "check/HttpClient.h"
#include "check/Messages.h"
#include "check/UpdateCheck.h"
#include "pages/PageTable.h"

#include <QCoreApplication>
#include <QFileInfo>

namespace koushin {

std::optional<int> RunSilently(const QString& executablePath, Messages& messages)
{
    const ProgramFiles files = ProgramFilesOf(executablePath);
    if (!QFileInfo::exists(files.iniPath))
        return std::nullopt;

    PageTable table;
    HttpClient http;
    OutputSettings settings;
    try {
        settings = ReadSettings(files.iniPath);
        http.setMaxTransfers(ReadTransfers(files.iniPath, HttpClient::kDefaultMaxTransfers));
        table.LoadList(files.listPath);
    } catch (const std::exception& e) {
        messages.error(QString::fromUtf8(e.what()));
        return 1;
    }

    UpdateCheckRun run(
        {table, http, [&] { return settings.checked; }, [&] { return settings.path; }, files.filesDir, files.own()});
    int status = 1;
    QObject::connect(&run, &UpdateCheckRun::finished, &run, [&](const UpdateCheckResult& result) {
        TellCheckResult(messages, result, true);
        status = ExitStatusOf(result);
        QCoreApplication::exit(status);
    });
    run.start();
    QCoreApplication::exec();
    return status;
}

} // namespace koushin
