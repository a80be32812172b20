#pragma once

#include "app/SettingsKeys.h"
#include "app/WindowSettings.h"
#include "core/Error.h"

#include <QString>

#include <chrono>
#include <optional>

namespace koushin {

// Everything the program keeps in its settings file, read in one pass, so that one start sees one
// version of the file, and written in one call. The keys' ranges, values when absent and when they
// are written are in SettingsKeys.h.
struct Settings {
    // Section "Main", as the Windows version knows it.
    QString path = {};    // "PATH": the report file, may be empty
    bool checked = false; // "CHECKED": write the report
    // "KEEPGOING": a check passes over the pages it cannot fetch instead of stopping at the first.
    // Off without the key, as every file from the Windows version has it.
    bool keepGoing = false;
    // "TRANSFERS": how many pages are fetched at once over all servers (one connection per server
    // whatever it says).
    int transfers = kTransfersKey.absent;
    // "STREAMS": how many requests one server gets at once over HTTP/2 (one at a time on HTTP/1.1
    // whatever it says). It may lower the client's most, never raise it.
    int streams = kStreamsKey.absent;
    // "FULLCHECKDAYS": a page answered "not modified" for this many days since its last whole
    // answer is asked once without validators, so that a server that answers so to everything
    // cannot hide a change for good.
    int fullCheckDays = kFullCheckDaysKey.absent;
    // "WAIT": how long "/s" waits for another check of the folder (another "/s" or the window's) to
    // end before it gives up.
    std::chrono::seconds unattendedWait = std::chrono::seconds(kWaitKey.absent);

    // How many held-back list lines the user was last told about ("HeldBackLines" of section
    // "Notices"), so that the same lines are not announced on every start.
    int heldBackLinesTold = kHeldBackLinesKey.absent;

    // Section "Window", when the file has any of its keys; written only when given.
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

// Writes every key the settings hold in one save, each as its rule says, leaving every other line of
// the file as it was; creates the file when missing.
void WriteSettings(const QString& iniPath, const Settings& settings);

// Hands the client what the settings say of fetching (TRANSFERS, STREAMS): the window's and "/s"'s alike.
void ApplySettings(const Settings& settings, HttpClient& http);

} // namespace koushin
