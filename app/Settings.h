#pragma once

#include "app/WindowSettings.h"

#include <QString>

#include <optional>

namespace koushin {

// The output settings kept in section "Main" of the settings file.
struct OutputSettings {
    QString path;         // "PATH": the report file, may be empty
    bool checked = false; // "CHECKED": write the report; any whole number but 0 means on
};

// What start-up reads from the settings file, CHECKED still as text: it is converted after PATH has
// been taken, so that a bad CHECKED cannot cost the path.
struct StoredSettings {
    QString path;
    QString checked = QStringLiteral("0"); // "CHECKED" as written, "0" when absent
    // How many held-back list lines the user was last told about ("HeldBackLines" of section
    // "Notices"), so that the same lines are not announced on every start. 0 when absent or not a number.
    int heldBackLinesTold = 0;
    // Section "Window", when the file has it.
    std::optional<WindowSettings> window;
};

// The settings file of an executable: its name with the extension replaced by ".ini" (appended when it
// has none), in the same directory.
QString IniPathFor(const QString& executablePath);

// Throws Error naming the path when the file cannot be read.
StoredSettings ReadStoredSettings(const QString& iniPath);

// "CHECKED" as a switch: any whole number but 0 is on. Throws Error "'<text>' は数値ではありません"
// followed by the file and the key, "(<iniPath> の [Main] CHECKED)".
bool CheckedOn(const QString& checked, const QString& iniPath);

// Both keys, converted. Throws as the two above do.
OutputSettings ReadSettings(const QString& iniPath);

// Sets the two keys, leaving everything else in the file as it was; creates the file when missing.
// "HeldBackLines" is written too when it is not 0 or the file has it already, so that files of lists
// without such lines keep the two keys alone; "KEEPGOING" likewise only once it has been turned on;
// section "Window" only when `window` is given.
void WriteSettings(const QString& iniPath, const OutputSettings& settings, int heldBackLinesTold = 0,
                   bool keepGoing = false, const std::optional<WindowSettings>& window = std::nullopt);

// "KEEPGOING" in section "Main": a check passes over the pages it cannot fetch instead of stopping
// at the first. Absent or 0: off, as every file from the Windows version has it. Throws Error as
// ReadSettings does.
bool ReadKeepGoing(const QString& iniPath);

// "TRANSFERS" in section "Main": how many pages are fetched at once over all servers (one connection
// per server whatever it says). Optional and never written, so a file from elsewhere stays as it is.
// Values are kept within 1 to kMaxTransfers, also those with too many digits for a number;
// `fallback` when absent. Throws Error as CheckedOn does, naming TRANSFERS.
int ReadTransfers(const QString& iniPath, int fallback);
inline constexpr int kMaxTransfers = 64;

// "STREAMS" in section "Main": how many requests one server gets at once over HTTP/2 (one at a time
// on HTTP/1.1 whatever it says). It may lower `most`, never raise it: values are kept within 1 to
// `most`, which is also the value when absent. Optional and never written, as TRANSFERS; throws as
// it does, naming STREAMS.
int ReadStreams(const QString& iniPath, int most);

} // namespace koushin
