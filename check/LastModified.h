#pragma once

#include <string>
#include <string_view>
#include <vector>

namespace koushin {

// Reads the "Last-Modified:" time from an HTTP answer's header lines (status line, header lines and
// the closing empty line, without line breaks) and returns it in Japan Standard Time as the
// 20-character text dd-Mon-yyyy hh:nn:ss. The date is taken apart by fixed positions, in the
// RFC 1123 form (Sun, 06 Nov 1994 08:49:37 GMT) or the hyphenated RFC 850 form
// (Sunday, 06-Nov-94 08:49:37 GMT). Throws Error with the user's text when it cannot.
std::string ConvertLastModified(const std::vector<std::string>& headerLines);

// The same, with the year that two-digit years are read against given (for tests).
std::string ConvertLastModified(const std::vector<std::string>& headerLines, int currentYear);

// Splits a header block into lines: CR, LF or CR LF end a line; a last line without a break counts.
std::vector<std::string> SplitHeaderLines(std::string_view block);

} // namespace koushin
