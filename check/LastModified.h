#pragma once

#include <array>
#include <string>
#include <string_view>
#include <vector>

namespace koushin {

// The English month abbreviations of HTTP dates and of the rows' time form, January first, whatever
// the system's language.
inline constexpr std::array<const char*, 12> kMonthNames = {"Jan", "Feb", "Mar", "Apr", "May", "Jun",
                                                            "Jul", "Aug", "Sep", "Oct", "Nov", "Dec"};

// The rows' time form, dd-Mon-yyyy hh:nn:ss, of a date and time already in Japan time; `month` 1 to
// 12, the rest as a valid date and time of day has them.
std::string DisplayTimeText(int year, int month, int day, int hour, int minute, int second);

// Whether two texts are the same but for the case of their ASCII letters, as the names in HTTP are.
bool SameIgnoringAsciiCase(std::string_view a, std::string_view b);

// Reads the Last-Modified field's time from an HTTP answer's header lines (status line, header lines and
// the closing empty line, without line breaks) and returns it in Japan Standard Time as the
// 20-character text dd-Mon-yyyy hh:nn:ss. The date may be in any of the three HTTP forms:
// Sun, 06 Nov 1994 08:49:37 GMT, Sunday, 06-Nov-94 08:49:37 GMT or Sun Nov  6 08:49:37 1994.
// Throws Error with the user's text when there is no such field or its value is no date.
std::string ConvertLastModified(const std::vector<std::string>& headerLines);

// The same, with the year that two-digit years are read against given (for tests).
std::string ConvertLastModified(const std::vector<std::string>& headerLines, int currentYear);

// Whether the header lines hold a Last-Modified field at all, as ConvertLastModified looks for it.
bool HasLastModifiedField(const std::vector<std::string>& headerLines);

// Splits a header block into lines: CR, LF or CR LF end a line; a last line without a break counts.
std::vector<std::string> SplitHeaderLines(std::string_view block);

} // namespace koushin
