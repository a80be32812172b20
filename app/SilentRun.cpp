#include "app/SilentRun.h"

#include "app/Settings.h"
#include "app/WindowLock.h"
#include "check/HttpClient.h"
#include "check/Messages.h"
#include "check/UpdateCheck.h"
#include "pages/PageTable.h"

#include <QCoreApplication>
#include <QFileInfo>

namespace koushin {

std::optional<int> RunSilently(const QString& executablePath, Messages& messages)
{
    const QString appDir = QFileInfo(executablePath).absolutePath() + u'/';
    const QString iniPath = IniPathFor(executablePath);
    const QString listPath = appDir + QStringLiteral("url.dat");
    if (!QFileInfo::exists(iniPath))
        return std::nullopt;

    PageTable table;
    HttpClient http;
    OutputSettings settings;
    try {
        settings = ReadSettings(iniPath);
        http.setMaxTransfers(ReadTransfers(iniPath, HttpClient::kDefaultMaxTransfers));
        table.LoadList(listPath);
    } catch (const std::exception& e) {
        messages.error(QString::fromUtf8(e.what()));
        return 1;
    }

    UpdateCheckRun run({table, http, [&] { return settings.checked; }, [&] { return settings.path; }, appDir,
                        {listPath, iniPath, executablePath, WindowLockPath(appDir)}});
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
