#pragma once

#include <QString>

#include <functional>

namespace koushin {

class HttpClient;
class Messages;
class PageTable;

// What one check run reads and writes. The output settings are read through functions because the
// user may change them while a run waits for an answer; the run looks at them again before writing.
struct UpdateCheckContext {
    PageTable& table;
    HttpClient& http;
    Messages& messages;
    std::function<bool()> outputOn;
    std::function<QString()> outputPath;
    bool silent = false;
    // Called before each fetch with the row and the number of entries; optional.
    std::function<void(int row, int entries)> progress;
};

enum class UpdateCheckResult { Completed, NoOutputPath };

// Fetches every entry's update page in row order, records new update times with the mark "Update!",
// writes the report when output is on, and tells the user when done (unless silent). Throws Error when
// a fetch, a conversion or the report fails: rows before the failing one keep their new values, the
// failing row and the later ones keep their old ones, and no report is written. Throws Cancelled when
// the client is cancelled, with the same effect on the table.
UpdateCheckResult CheckUpdates(const UpdateCheckContext& context);

} // namespace koushin
