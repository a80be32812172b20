#include "app/Settings.h"

#include "app/ProfileFile.h"
#include "check/HttpClient.h"
#include "check/WholeNumber.h"
#include "core/Error.h"
#include "core/FileMessage.h"
#include "pages/PageTable.h"

#include <QDir>
#include <QFileInfo>
#include <QStringList>

#include <algorithm>
#include <string_view>

namespace koushin {

QString IniPathFor(const QString& executablePath)
{
    const QFileInfo exe(executablePath);
    const QString name = exe.fileName();
    const qsizetype dot = name.lastIndexOf(u'.');
    // A dot in first place does not begin an extension: ".koushin" gives ".koushin.ini", while
    // "koushin.v2.exe" gives "koushin.v2.ini".
    const QString base = dot > 0 ? name.left(dot) : name;
    return exe.absoluteDir().filePath(base + QStringLiteral(".ini"));
}

namespace {

std::optional<QString> valueOf(const ProfileFile& profile, const SettingsKey& key)
{
    return profile.value(QLatin1StringView(key.section), QLatin1StringView(key.name));
}

// A number of section "Main": the conversion's own error, followed by where the value stands.
int mainNumber(const QString& text, const QString& iniPath, const SettingsKey& key)
{
    try {
        return ToWholeNumber(text.toStdString());
    } catch (const Error& e) {
        throw Error(std::string(e.what()) + " (" + pathText(iniPath) + " の [" + key.section + "] " + key.name + ")");
    }
}

// Blanks, one sign and digits only: a whole number, however large.
bool isWholeNumber(const QString& text)
{
    // "+5" and " -99999999999 " pass; an empty text, a lone sign and "+-5" do not, since one sign
    // at most is taken off.
    QStringView digits = QStringView(text).trimmed();
    if (digits.startsWith(u'+') || digits.startsWith(u'-'))
        digits = digits.mid(1);
    return !digits.isEmpty() &&
           std::all_of(digits.begin(), digits.end(), [](QChar c) { return c >= u'0' && c <= u'9'; });
}

// A value of section "Main": a switch as it stands, a number kept within its key's range.
int mainValue(const QString& text, const QString& iniPath, const SettingsKey& key)
{
    if (key.kind != KeyKind::Number)
        return mainNumber(text, iniPath, key);
    try {
        return std::clamp(mainNumber(text, iniPath, key), key.least, key.most);
    } catch (const Error&) {
        // Too many digits for a number is still a number, and far beyond the bounds.
        if (isWholeNumber(text))
            return text.trimmed().startsWith(u'-') ? key.least : key.most;
        throw;
    }
}

bool inRange(int value, const SettingsKey& key)
{
    return value >= key.least && value <= key.most;
}

// A number of our own sections; none when the key is absent, its value no number or beyond its range.
std::optional<int> ownNumber(const ProfileFile& profile, const SettingsKey& key)
{
    const std::optional<QString> text = valueOf(profile, key);
    if (!text)
        return std::nullopt;
    bool ok = false;
    const int value = text->toInt(&ok);
    return ok && inRange(value, key) ? std::optional<int>(value) : std::nullopt;
}

// The widths of the grid's columns: none unless there are as many as it has columns, all in range.
QList<int> ownWidths(const ProfileFile& profile, const SettingsKey& key, int columns)
{
    const QStringList texts = valueOf(profile, key).value_or(QString()).split(u',');
    if (texts.size() != columns)
        return {};
    QList<int> widths;
    for (const QString& text : texts) {
        bool ok = false;
        const int w = text.trimmed().toInt(&ok);
        if (!ok || !inRange(w, key))
            return {};
        widths << w;
    }
    return widths;
}

// Section "Window"; nothing when the file has none of its keys.
std::optional<WindowSettings> windowOf(const ProfileFile& profile)
{
    const auto ofWindow = [&](const SettingsKey& key) {
        return std::string_view(key.section) == kLeftKey.section && valueOf(profile, key);
    };
    if (std::none_of(kSettingsKeys.begin(), kSettingsKeys.end(), ofWindow))
        return std::nullopt;

    WindowSettings window;
    const auto left = ownNumber(profile, kLeftKey);
    const auto top = ownNumber(profile, kTopKey);
    if (left && top)
        window.position = QPoint(*left, *top);
    const auto width = ownNumber(profile, kWidthKey);
    const auto height = ownNumber(profile, kHeightKey);
    if (width && height)
        window.size = QSize(*width, *height);
    window.maximized = ownNumber(profile, kMaximizedKey).value_or(kMaximizedKey.absent) != 0;
    window.updatedOnly = ownNumber(profile, kUpdatedOnlyKey).value_or(kUpdatedOnlyKey.absent) != 0;
    window.columnWidths = ownWidths(profile, kColumnWidthsKey, PageTable::kColumns);
    window.sortColumn = ownNumber(profile, kSortColumnKey).value_or(kSortColumnKey.absent);
    window.sortDescending =
        window.sortColumn >= 0 && ownNumber(profile, kSortReversedKey).value_or(kSortReversedKey.absent) != 0;
    const QList<int> shown = ownWidths(profile, kShownColumnsKey, PageTable::kColumns);
    for (qsizetype c = 0; c < shown.size(); ++c) {
        if (shown[c] == 0)
            window.hiddenColumns << static_cast<int>(c);
    }
    return window;
}

// The keys of a profile already read.
SettingsRead settingsOf(const ProfileFile& profile)
{
    SettingsRead read;
    Settings& s = read.settings;
    // Each key on its own: a value that is no number costs that key only.
    auto main = [&](const SettingsKey& key) {
        const std::optional<QString> text = valueOf(profile, key);
        if (text) {
            try {
                return mainValue(*text, profile.path(), key);
            } catch (const Error& e) {
                if (!read.refused)
                    read.refused = e;
            }
        }
        return key.absent;
    };
    s.path = valueOf(profile, kPathKey).value_or(QString());
    s.checked = main(kCheckedKey) != 0;
    s.keepGoing = main(kKeepGoingKey) != 0;
    s.transfers = main(kTransfersKey);
    s.streams = main(kStreamsKey);
    s.unattendedWait = std::chrono::seconds(main(kWaitKey));
    s.fullCheckDays = main(kFullCheckDaysKey);
    s.heldBackLinesTold = ownNumber(profile, kHeldBackLinesKey).value_or(kHeldBackLinesKey.absent);
    s.window = windowOf(profile);
    return read;
}

// Writes one key when its rule says so: `text` is its value, none where it is not known; `set` says
// whether the value is other than without the key.
void writeKey(ProfileFile& profile, const SettingsKey& key, const std::optional<QString>& text, bool set = true)
{
    if (!text)
        return;
    switch (key.written) {
    case Written::Always:
    case Written::WhenKnown:
        break;
    case Written::OnceSet:
        if (!set && !valueOf(profile, key))
            return;
        break;
    case Written::Never:
        return;
    }
    profile.writeString(QLatin1StringView(key.section), QLatin1StringView(key.name), *text);
}

void writeNumber(ProfileFile& profile, const SettingsKey& key, int value)
{
    writeKey(profile, key, QString::number(value), value != key.absent);
}

void writeSwitch(ProfileFile& profile, const SettingsKey& key, bool on)
{
    writeNumber(profile, key, on ? 1 : 0);
}

void writeWindow(ProfileFile& profile, const WindowSettings& window)
{
    // A position that is not known removes nothing.
    if (window.position) {
        writeNumber(profile, kLeftKey, window.position->x());
        writeNumber(profile, kTopKey, window.position->y());
    }
    if (window.size) {
        writeNumber(profile, kWidthKey, window.size->width());
        writeNumber(profile, kHeightKey, window.size->height());
    }
    writeSwitch(profile, kMaximizedKey, window.maximized);
    if (!window.columnWidths.isEmpty()) {
        QStringList widths;
        for (const int w : window.columnWidths)
            widths << QString::number(w);
        writeKey(profile, kColumnWidthsKey, widths.join(u','));
    }
    writeSwitch(profile, kUpdatedOnlyKey, window.updatedOnly);
    writeNumber(profile, kSortColumnKey, window.sortColumn);
    writeSwitch(profile, kSortReversedKey, window.sortDescending);
    QStringList shown;
    for (int c = 0; c < PageTable::kColumns; ++c)
        shown << (window.hiddenColumns.contains(c) ? QStringLiteral("0") : QStringLiteral("1"));
    writeKey(profile, kShownColumnsKey, shown.join(u','), !window.hiddenColumns.isEmpty());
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
    writeKey(profile, kPathKey, settings.path);
    writeSwitch(profile, kCheckedKey, settings.checked);
    writeNumber(profile, kHeldBackLinesKey, settings.heldBackLinesTold);
    writeSwitch(profile, kKeepGoingKey, settings.keepGoing);
    if (settings.window)
        writeWindow(profile, *settings.window);
    profile.save();
}

void ApplySettings(const Settings& settings, HttpClient& http)
{
    http.setMaxTransfers(settings.transfers);
    http.setMaxStreams(settings.streams);
}

} // namespace koushin
