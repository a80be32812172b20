#include "check/HeaderBlock.h"

namespace koushin {

namespace {

bool isDigit(char c)
{
    return c >= '0' && c <= '9';
}

// RFC 9112, section 4: status-line = HTTP-version SP status-code SP [ reason-phrase ], where
// status-code is three digits. libcurl also hands over "HTTP/2 200", so the version is only
// skipped up to its space, not checked.
int parseStatus(std::string_view line)
{
    const std::size_t space = line.find(' ');
    if (space == std::string_view::npos)
        return 0;
    const std::string_view rest = line.substr(space + 1);
    if (rest.size() < 3 || !isDigit(rest[0]) || !isDigit(rest[1]) || !isDigit(rest[2]))
        return 0;
    if (rest.size() > 3 && rest[3] != ' ' && rest[3] != '\r' && rest[3] != '\n')
        return 0;
    const int code = (rest[0] - '0') * 100 + (rest[1] - '0') * 10 + (rest[2] - '0');
    // RFC 9110, section 15: every valid status code lies in 100..599.
    return code >= 100 && code <= 599 ? code : 0;
}

// libcurl splits at LF, so the closing line is CR LF, or a bare LF from a sloppy server
// (RFC 9112, section 2.2 lets a recipient accept that).
bool isEmptyLine(std::string_view line)
{
    return line == "\r\n" || line == "\n";
}

} // namespace

void HeaderBlock::feed(std::string_view line)
{
    totalBytes_ += line.size();
    if (line.starts_with("HTTP/")) {
        text_.assign(line);
        status_ = parseStatus(line);
        complete_ = false;
        return;
    }
    // A finished block takes no more lines; only the next status line opens another.
    if (complete_)
        return;
    text_.append(line);
    complete_ = isEmptyLine(line);
}

} // namespace koushin
