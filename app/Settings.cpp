#include "app/Settings.h"

#include "app/ProfileFile.h"
#include "check/WholeNumber.h"

#include <QDir>
#include <QFileInfo>

#include <algorithm>

namespace koushin {

namespace {
const QString kSection = QStringLiteral("Main");
const QString kPathKey = QStringLiteral("PATH");
const QString kCheckedKey = QStringLiteral("CHECKED");
} // namespace

QString IniPathFor(const QString& executablePath)
{
    const QFileInfo exe(executablePath);
    const QString name = exe.fileName();
    const qsizetype dot = name.lastIndexOf(u'.');
    const QString base = dot > 0 ? name.left(dot) : name;
    return exe.absoluteDir().filePath(base + QStringLiteral(".ini"));
}

OutputSettings ReadSettings(const QString& iniPath)
{
    const ProfileFile profile = ProfileFile::load(iniPath);
    OutputSettings settings;
    settings.path = profile.readString(kSection, kPathKey, QString());
    settings.checked = ToWholeNumber(profile.readString(kSection, kCheckedKey, QStringLiteral("0")).toStdString()) != 0;
    return settings;
}

void WriteSettings(const QString& iniPath, const OutputSettings& settings)
{
    ProfileFile profile = ProfileFile::load(iniPath);
    profile.writeString(kSection, kPathKey, settings.path);
    profile.writeString(kSection, kCheckedKey, settings.checked ? QStringLiteral("1") : QStringLiteral("0"));
    profile.save();
}

} // namespace koushin

namespace koushin {

int ReadTransfers(const QString& iniPath, int fallback)
{
    const std::optional<QString> text = ProfileFile::load(iniPath).value(QStringLiteral("Main"), QStringLiteral("TRANSFERS"));
    if (!text)
        return fallback;
    return std::clamp(ToWholeNumber(text->toStdString()), 1, kMaxTransfers);
}

} // namespace koushin
