#pragma once

#include <QString>

namespace koushin {

// The output settings kept in section "Main" of the settings file.
struct OutputSettings {
    QString path;         // "PATH": the report file, may be empty
    bool checked = false; // "CHECKED": write the report; any whole number but 0 means on
};

// The settings file of an executable: its name with the extension replaced by ".ini" (appended when it
// has none), in the same directory.
QString IniPathFor(const QString& executablePath);

// Throws Error "'<text>' は数値ではありません" when "CHECKED" is not a whole number, and Error naming
// the path when the file cannot be read.
OutputSettings ReadSettings(const QString& iniPath);

// Sets the two keys, leaving everything else in the file as it was; creates the file when missing.
void WriteSettings(const QString& iniPath, const OutputSettings& settings);

} // namespace koushin

namespace koushin {

// "TRANSFERS" in section "Main": how many pages are fetched at once (one request at a time per server
// whatever it says). Optional and never written, so a file from elsewhere stays as it is. Values are
// kept within 1 to kMaxTransfers; `fallback` when absent. Throws Error as ReadSettings does.
int ReadTransfers(const QString& iniPath, int fallback);
inline constexpr int kMaxTransfers = 64;

} // namespace koushin
