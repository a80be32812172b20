/*
 * Translates between the settings file and the program's typed settings. Every read loads the file
 * afresh through ProfileFile, and a write loads it too, changes the keys concerned and saves the
 * whole, so nothing is cached between calls. Numbers of section "Main" share one conversion, which
 * adds the file and key to its error. The optional limits are forced into their range instead of
 * being refused.
 */
#include "app/Settings.h"

#include "app/ProfileFile.h"
#include "check/WholeNumber.h"
#include "pages/Error.h"
#include "pages/FileText.h"
#include "pages/PageTable.h"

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
const QString kStreamsKey = QStringLiteral("STREAMS");
// Our own bookkeeping, in a section of its own: section "Main" stays as the Windows version knows it.
const QString kNoticesSection = QStringLiteral("Notices");
const QString kHeldBackKey = QStringLiteral("HeldBackLines");
} // namespace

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

StoredSettings ReadStoredSettings(const QString& iniPath)
{
    const ProfileFile profile = ProfileFile::load(iniPath);
    StoredSettings stored;
    stored.path = profile.readString(kSection, kPathKey, QString());
    // The default covers a missing key only; a line "CHECKED=" with nothing after it gives an
    // empty text, which is left for CheckedOn to judge.
    stored.checked = profile.readString(kSection, kCheckedKey, QStringLiteral("0"));
    bool number = false;
    const int told = profile.readString(kNoticesSection, kHeldBackKey, QString()).toInt(&number);
    // A missing key reads as empty text, which is no number, so it ends as 0 just as "abc" or "-3"
    // does.
    stored.heldBackLinesTold = number && told > 0 ? told : 0;
    stored.window = ReadWindowSettings(profile, PageTable::kColumns);
    return stored;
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
    // "+5" and " -99999999999 " pass; an empty text, a lone sign and "+-5" do not, since one sign
    // at most is taken off.
    QStringView digits = QStringView(text).trimmed();
    if (digits.startsWith(u'+') || digits.startsWith(u'-'))
        digits = digits.mid(1);
    return !digits.isEmpty() &&
           std::all_of(digits.begin(), digits.end(), [](QChar c) { return c >= u'0' && c <= u'9'; });
}

} // namespace

bool CheckedOn(const QString& checked, const QString& iniPath)
{
    return mainNumber(checked, iniPath, kCheckedKey) != 0;
}

OutputSettings ReadSettings(const QString& iniPath)
{
    const StoredSettings stored = ReadStoredSettings(iniPath);
    // A bad CHECKED throws here and the path is lost with it; a caller that must keep the path
    // calls ReadStoredSettings and CheckedOn separately.
    return {stored.path, CheckedOn(stored.checked, iniPath)};
}

void WriteSettings(const QString& iniPath, const OutputSettings& settings, int heldBackLinesTold, bool keepGoing,
                   const std::optional<WindowSettings>& window)
{
    // Reading the file again right before the change keeps what others have written to it since it
    // was last read.
    ProfileFile profile = ProfileFile::load(iniPath);
    profile.writeString(kSection, kPathKey, settings.path);
    profile.writeString(kSection, kCheckedKey, settings.checked ? QStringLiteral("1") : QStringLiteral("0"));
    // Once the key is in the file it is written even as 0, or an old count would stay: a stored 3
    // must become 0 when no lines are held back any more.
    if (heldBackLinesTold != 0 || profile.value(kNoticesSection, kHeldBackKey))
        profile.writeString(kNoticesSection, kHeldBackKey, QString::number(heldBackLinesTold));
    // Turning the switch off must likewise overwrite a "1" that is already there.
    if (keepGoing || profile.value(kSection, kKeepGoingKey))
        profile.writeString(kSection, kKeepGoingKey, keepGoing ? QStringLiteral("1") : QStringLiteral("0"));
    if (window)
        WriteWindowSettings(profile, *window);
    // The disk is first touched here, so an error from one of the writes above leaves the file as
    // it was.
    profile.save();
}

bool ReadKeepGoing(const QString& iniPath)
{
    const std::optional<QString> text = ProfileFile::load(iniPath).value(kSection, kKeepGoingKey);
    // A missing key is off without conversion; a key that is present but not a number throws.
    return text && mainNumber(*text, iniPath, kKeepGoingKey) != 0;
}

namespace {

// An optional whole number of section "Main", kept within 1 to `most`.
int readLimit(const QString& iniPath, const QString& key, int fallback, int most)
{
    const std::optional<QString> text = ProfileFile::load(iniPath).value(kSection, key);
    if (!text)
        return fallback;
    try {
        // With `most` at 64, "0" gives 1, "20" stays 20 and "100" gives 64. The clamp needs `most`
        // to be at least 1.
        return std::clamp(mainNumber(*text, iniPath, key), 1, most);
    } catch (const Error&) {
        // Too many digits for a number is still a number, and far beyond the bounds.
        if (isWholeNumber(*text))
            return text->trimmed().startsWith(u'-') ? 1 : most;
        // What is left is no whole number at all, such as "abc"; the error goes on with the file
        // and key that mainNumber added.
        throw;
    }
}

} // namespace

int ReadTransfers(const QString& iniPath, int fallback)
{
    // The bounds apply to a value from the file; `fallback` is returned as given.
    return readLimit(iniPath, kTransfersKey, fallback, kMaxTransfers);
}

int ReadStreams(const QString& iniPath, int most)
{
    // `most` is both the default and the ceiling: with 8, a missing key gives 8, "20" gives 8 and
    // "3" gives 3.
    return readLimit(iniPath, kStreamsKey, most, most);
}

} // namespace koushin
