#pragma once

#include "check/HttpClient.h"
#include "check/Verdict.h"

#include <array>
#include <climits>

namespace koushin {

// What a key holds, which says how its value is read.
enum class KeyKind {
    Text,   // the value as it stands
    Switch, // a whole number: 0 is off, any other on
    Number, // a whole number within the key's range
    Widths, // whole numbers within the key's range, one per column of the grid, between commas
};

// When a save writes a key.
enum class Written {
    Always,
    WhenKnown, // when there is a value to keep: no position where the desktop places the window itself
    // Once it is other than without the key, or when the file has it already: until then a file from
    // the Windows version, or from a user who never changed it, stays as it was.
    OnceSet,
    Never, // only read, so that a file from elsewhere stays as it is
};

// One key of the settings file. Section "Main" is the Windows version's: a value there that is no whole
// number is refused with a message naming the key, and a number beyond the range counts as the bound it
// passes, however many digits it has. In our own sections a value that is no number, or one beyond the
// range, counts as absent: it must not stop the program starting.
struct SettingsKey {
    const char* section;
    const char* name;
    KeyKind kind;
    Written written;
    int absent = 0; // the value without the key, for switches and numbers
    int least = INT_MIN;
    int most = INT_MAX;
};

// Every key the program reads or writes. TRANSFERS' most is the client's default (64 servers in one
// wave), STREAMS' the client's most; WAIT is in seconds. "Notices" is our own bookkeeping, in a section
// of its own so that "Main" stays as the Windows version knows it; "Window" is written only once the
// window has something to keep.
// clang-format off
inline constexpr SettingsKey
    //                 section    name             kind             written             absent  least  most
    kPathKey          {"Main",    "PATH",          KeyKind::Text,   Written::Always},
    kCheckedKey       {"Main",    "CHECKED",       KeyKind::Switch, Written::Always},
    kKeepGoingKey     {"Main",    "KEEPGOING",     KeyKind::Switch, Written::OnceSet},
    kTransfersKey     {"Main",    "TRANSFERS",     KeyKind::Number, Written::Never,     64,     1,     64},
    kStreamsKey       {"Main",    "STREAMS",       KeyKind::Number, Written::Never,     6,      1,     6},
    kWaitKey          {"Main",    "WAIT",          KeyKind::Number, Written::Never,     60,     0,     3600},
    kFullCheckDaysKey {"Main",    "FULLCHECKDAYS", KeyKind::Number, Written::Never,     7,      1,     3650},
    kHeldBackLinesKey {"Notices", "HeldBackLines", KeyKind::Number, Written::OnceSet,   0,      1},
    kLeftKey          {"Window",  "Left",          KeyKind::Number, Written::WhenKnown},
    kTopKey           {"Window",  "Top",           KeyKind::Number, Written::WhenKnown},
    kWidthKey         {"Window",  "Width",         KeyKind::Number, Written::WhenKnown, 0,      1},
    kHeightKey        {"Window",  "Height",        KeyKind::Number, Written::WhenKnown, 0,      1},
    kMaximizedKey     {"Window",  "Maximized",     KeyKind::Switch, Written::Always},
    kColumnWidthsKey  {"Window",  "ColumnWidths",  KeyKind::Widths, Written::WhenKnown, 0,      1},
    kUpdatedOnlyKey   {"Window",  "UpdatedOnly",   KeyKind::Switch, Written::OnceSet},
    kSortColumnKey    {"Window",  "SortColumn",    KeyKind::Number, Written::OnceSet,   -1,     -1,    4},
    kSortReversedKey  {"Window",  "SortReversed",  KeyKind::Switch, Written::OnceSet},
    kShownColumnsKey  {"Window",  "ShownColumns",  KeyKind::Widths, Written::OnceSet,   1,      0,     1};
// clang-format on
static_assert(kTransfersKey.absent == HttpClient::kDefaultMaxTransfers && kTransfersKey.most == kTransfersKey.absent);
static_assert(kStreamsKey.absent == HttpClient::kMaxStreams && kStreamsKey.most == HttpClient::kMaxStreams);
static_assert(kFullCheckDaysKey.absent == kDefaultFullAnswerDays);

inline constexpr std::array kSettingsKeys{
    kPathKey,          kCheckedKey,       kKeepGoingKey,   kTransfersKey,  kStreamsKey,      kWaitKey,
    kFullCheckDaysKey, kHeldBackLinesKey, kLeftKey,        kTopKey,        kWidthKey,        kHeightKey,
    kMaximizedKey,     kColumnWidthsKey,  kUpdatedOnlyKey, kSortColumnKey, kSortReversedKey, kShownColumnsKey,
};

} // namespace koushin
