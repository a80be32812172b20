#pragma once

#include "app/WindowSettings.h"
#include "check/HttpClient.h"
#include "check/Verdict.h"
#include "core/Error.h"

#include <QString>

#include <chrono>
#include <optional>

namespace koushin {

inline constexpr int kMaxTransfers = 64;
inline constexpr int kMostFullCheckDays = 3650;
inline constexpr std::chrono::seconds kMaxUnattendedWait = std::chrono::hours(1);

// Everything the program keeps in its settings file, read in one pass, so that one start sees one
// version of the file, and written in one call.
struct Settings {
    // Section "Main", as the Windows version knows it.
    QString path = {};    // "PATH": the report file, may be empty
    bool checked = false; // "CHECKED": write the report; any whole number but 0 means on
    // "KEEPGOING": a check passes over the pages it cannot fetch instead of stopping at the first.
    // Absent or 0: off, as every file from the Windows version has it. Written only once turned on.
    bool keepGoing = false;
    // "TRANSFERS": how many pages are fetched at once over all servers (one connection per server
    // whatever it says), kept within 1 to kMaxTransfers, also with too many digits for a number.
    // Optional and never written, so a file from elsewhere stays as it is.
    int transfers = HttpClient::kDefaultMaxTransfers;
    // "STREAMS": how many requests one server gets at once over HTTP/2 (one at a time on HTTP/1.1
    // whatever it says). It may lower the client's most, never raise it. Never written, as TRANSFERS.
    int streams = HttpClient::kMaxStreams;
    // "FULLCHECKDAYS": a page answered "not modified" for this many days since its last whole
    // answer is asked once without validators, so that a server that answers so to everything
    // cannot hide a change for good. Kept within 1 to kMostFullCheckDays; never written, as TRANSFERS.
    int fullCheckDays = kDefaultFullAnswerDays;
    // "WAIT": how long "/s" waits for another check of the folder (another "/s" or the window's) to
    // end before it gives up, in seconds, kept within 0 to kMaxUnattendedWait. Never written, as
    // TRANSFERS.
    std::chrono::seconds unattendedWait = std::chrono::minutes(1);

    // How many held-back list lines the user was last told about ("HeldBackLines" of section
    // "Notices"), so that the same lines are not announced on every start. 0 when absent or not a
    // number; written only when not 0 or already there.
    int heldBackLinesTold = 0;

    // Section "Window", when the file has it; written only when given.
    std::optional<WindowSettings> window = std::nullopt;

    bool operator==(const Settings&) const = default;
};

// What one read of the file found.
struct SettingsRead {
    // A value that is no number is left at its default here, so that the others still count.
    Settings settings;
    // The first such value (in the order CHECKED, KEEPGOING, TRANSFERS, STREAMS, WAIT, FULLCHECKDAYS), as
    // "'<text>' は数値ではありません (<iniPath> の [Main] <KEY>)".
    std::optional<Error> refused;
};

// The settings file of an executable: its name with the extension replaced by ".ini" (appended when it
// has none), in the same directory.
QString IniPathFor(const QString& executablePath);

// Reads the file once; a missing file gives the defaults. Throws Error naming the path when the file
// cannot be read; the refusal of a value is in the answer.
SettingsRead ReadSettingsFile(const QString& iniPath);

// The same, where any refusal is thrown.
Settings ReadSettings(const QString& iniPath);

// Writes every key the settings hold in one save, leaving every other line of the file as it was;
// creates the file when missing. TRANSFERS, STREAMS and WAIT are never written.
void WriteSettings(const QString& iniPath, const Settings& settings);

} // namespace koushin
