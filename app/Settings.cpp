#include "app/Settings.h"

#include "app/ProfileFile.h"
#include "check/WholeNumber.h"
#include "core/Error.h"
#include "core/FileMessage.h"
#include "pages/PageTable.h"

#include <QDir>
#include <QFileInfo>

#include <algorithm>
#include <functional>

namespace koushin {

namespace {
const QString kSection = QStringLiteral("Main");
const QString kPathKey = QStringLiteral("PATH");
const QString kCheckedKey = QStringLiteral("CHECKED");
const QString kTransfersKey = QStringLiteral("TRANSFERS");
const QString kKeepGoingKey = QStringLiteral("KEEPGOING");
const QString kStreamsKey = QStringLiteral("STREAMS");
const QString kFullCheckDaysKey = QStringLiteral("FULLCHECKDAYS");
const QString kWaitKey = QStringLiteral("WAIT");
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

namespace {

// A number of section "Main": the conversion's own error, followed by where the value stands.
int mainNumber(const QString& text, const QString& iniPath, const QString& key)
{
    try {
        return ToWholeNumber(text.toStdString());
    } catch (const Error& e) {
        throw Error(std::string(e.what()) + " (" + pathText(iniPath) + " の [" + kSection.toStdString() + "] " +
                    key.toStdString() + ")");
    }
}

// Blanks, one sign and digits only: a whole number, however large.
bool isWholeNumber(const QString& text)
{
    QStringView digits = QStringView(text).trimmed();
    if (digits.startsWith(u'+') || digits.startsWith(u'-'))
        digits = digits.mid(1);
    return !digits.isEmpty() &&
           std::all_of(digits.begin(), digits.end(), [](QChar c) { return c >= u'0' && c <= u'9'; });
}

// An optional whole number of section "Main", kept within `least` to `most`.
int limit(const QString& text, const QString& iniPath, const QString& key, int least, int most)
{
    try {
        return std::clamp(mainNumber(text, iniPath, key), least, most);
    } catch (const Error&) {
        // Too many digits for a number is still a number, and far beyond the bounds.
        if (isWholeNumber(text))
            return text.trimmed().startsWith(u'-') ? least : most;
        throw;
    }
}

// The keys of a profile already read.
SettingsRead settingsOf(const ProfileFile& profile)
{
    const QString& iniPath = profile.path();
    SettingsRead read;
    Settings& s = read.settings;
    // Each key on its own: a value that is no number costs that key only.
    auto number = [&](const QString& key, const std::function<void(const QString&)>& take) {
        const std::optional<QString> text = profile.value(kSection, key);
        if (!text)
            return;
        try {
            take(*text);
        } catch (const Error& e) {
            if (!read.refused)
                read.refused = e;
        }
    };
    s.path = profile.readString(kSection, kPathKey, QString());
    number(kCheckedKey, [&](const QString& t) { s.checked = mainNumber(t, iniPath, kCheckedKey) != 0; });
    number(kKeepGoingKey, [&](const QString& t) { s.keepGoing = mainNumber(t, iniPath, kKeepGoingKey) != 0; });
    number(kTransfersKey, [&](const QString& t) { s.transfers = limit(t, iniPath, kTransfersKey, 1, kMaxTransfers); });
    number(kStreamsKey,
           [&](const QString& t) { s.streams = limit(t, iniPath, kStreamsKey, 1, HttpClient::kMaxStreams); });
    number(kWaitKey, [&](const QString& t) {
        s.unattendedWait = std::chrono::seconds(limit(t, iniPath, kWaitKey, 0, int(kMaxUnattendedWait.count())));
    });
    number(kFullCheckDaysKey,
           [&](const QString& t) { s.fullCheckDays = limit(t, iniPath, kFullCheckDaysKey, 1, kMostFullCheckDays); });

    bool counted = false;
    const int told = profile.readString(kNoticesSection, kHeldBackKey, QString()).toInt(&counted);
    s.heldBackLinesTold = counted && told > 0 ? told : 0;
    s.window = ReadWindowSettings(profile, PageTable::kColumns);
    return read;
}

} // namespace

SettingsRead ReadSettingsFile(const QString& iniPath)
{
    return settingsOf(ProfileFile::load(iniPath));
}

Settings ReadSettings(const QString& iniPath)
{
    SettingsRead read = ReadSettingsFile(iniPath);
    if (read.refused)
        throw *read.refused;
    return std::move(read.settings);
}

void WriteSettings(const QString& iniPath, const Settings& settings)
{
    ProfileFile profile = ProfileFile::load(iniPath);
    profile.writeString(kSection, kPathKey, settings.path);
    profile.writeString(kSection, kCheckedKey, settings.checked ? QStringLiteral("1") : QStringLiteral("0"));
    // Files of lists without held-back lines keep the two keys alone, and so do files of users who
    // never turned KEEPGOING on.
    if (settings.heldBackLinesTold != 0 || profile.value(kNoticesSection, kHeldBackKey))
        profile.writeString(kNoticesSection, kHeldBackKey, QString::number(settings.heldBackLinesTold));
    if (settings.keepGoing || profile.value(kSection, kKeepGoingKey))
        profile.writeString(kSection, kKeepGoingKey, settings.keepGoing ? QStringLiteral("1") : QStringLiteral("0"));
    if (settings.window)
        WriteWindowSettings(profile, *settings.window);
    profile.save();
}

} // namespace koushin
