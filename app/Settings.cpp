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
const QString kTransfersKey = QStringLiteral("TRANSFERS");
const QString kKeepGoingKey = QStringLiteral("KEEPGOING");
// Our own bookkeeping, in a section of its own: section "Main" stays as the Windows version knows it.
const QString kNoticesSection = QStringLiteral("Notices");
const QString kHeldBackKey = QStringLiteral("HeldBackLines");
} // namespace

QString IniPathFor(const QString& executablePath)
{
    const QFileInfo exe(executablePath);
    const QString name = exe.fileName();
    const qsizetype dot = name.lastIndexOf(u'.');
    const QString base = dot > 0 ? name.left(dot) : name;
    return exe.absoluteDir().filePath(base + QStringLiteral(".ini"));
}

StoredSettings ReadStoredSettings(const QString& iniPath)
{
    const ProfileFile profile = ProfileFile::load(iniPath);
    StoredSettings stored;
    stored.path = profile.readString(kSection, kPathKey, QString());
    stored.checked = profile.readString(kSection, kCheckedKey, QStringLiteral("0"));
    bool number = false;
    const int told = profile.readString(kNoticesSection, kHeldBackKey, QString()).toInt(&number);
    stored.heldBackLinesTold = number && told > 0 ? told : 0;
    return stored;
}

bool CheckedOn(const QString& checked)
{
    return ToWholeNumber(checked.toStdString()) != 0;
}

OutputSettings ReadSettings(const QString& iniPath)
{
    const StoredSettings stored = ReadStoredSettings(iniPath);
    return {stored.path, CheckedOn(stored.checked)};
}

void WriteSettings(const QString& iniPath, const OutputSettings& settings, int heldBackLinesTold, bool keepGoing)
{
    ProfileFile profile = ProfileFile::load(iniPath);
    profile.writeString(kSection, kPathKey, settings.path);
    profile.writeString(kSection, kCheckedKey, settings.checked ? QStringLiteral("1") : QStringLiteral("0"));
    if (heldBackLinesTold != 0 || profile.value(kNoticesSection, kHeldBackKey))
        profile.writeString(kNoticesSection, kHeldBackKey, QString::number(heldBackLinesTold));
    if (keepGoing || profile.value(kSection, kKeepGoingKey))
        profile.writeString(kSection, kKeepGoingKey, keepGoing ? QStringLiteral("1") : QStringLiteral("0"));
    profile.save();
}

bool ReadKeepGoing(const QString& iniPath)
{
    const std::optional<QString> text = ProfileFile::load(iniPath).value(kSection, kKeepGoingKey);
    return text && CheckedOn(*text);
}

int ReadTransfers(const QString& iniPath, int fallback)
{
    const std::optional<QString> text = ProfileFile::load(iniPath).value(kSection, kTransfersKey);
    if (!text)
        return fallback;
    return std::clamp(ToWholeNumber(text->toStdString()), 1, kMaxTransfers);
}

} // namespace koushin
