// Any bytes, cut after each LF as libcurl's header callback hands them over, fed to HeaderBlock.
// After every line the collector must agree with a plain model: the block is the lines from the last
// status line up to and including the first empty line after it.

#include "FuzzCheck.h"

#include "check/HeaderBlock.h"

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace koushin::fuzz {
namespace {

bool isEmptyLine(std::string_view line)
{
    return line == "\n" || line == "\r\n";
}

bool isStatusLine(std::string_view line)
{
    return line.substr(0, 5) == "HTTP/";
}

// Three digits after the first blank, then the end, a blank or the line break; 100..599 only.
int expectedStatus(std::string_view line)
{
    const std::size_t blank = line.find(' ');
    if (blank == std::string_view::npos || line.size() < blank + 4)
        return 0;
    int code = 0;
    for (std::size_t i = blank + 1; i < blank + 4; ++i) {
        if (line[i] < '0' || line[i] > '9')
            return 0;
        code = code * 10 + (line[i] - '0');
    }
    if (line.size() > blank + 4 && line[blank + 4] != ' ' && line[blank + 4] != '\r' && line[blank + 4] != '\n')
        return 0;
    return code >= 100 && code <= 599 ? code : 0;
}

// Whether the text, cut after each LF, has an empty line among its lines.
bool holdsEmptyLine(std::string_view text)
{
    std::size_t start = 0;
    while (start < text.size()) {
        const std::size_t lf = text.find('\n', start);
        const std::size_t end = lf == std::string_view::npos ? text.size() : lf + 1;
        if (isEmptyLine(text.substr(start, end - start)))
            return true;
        start = end;
    }
    return false;
}

void checkState(const HeaderBlock& block, const std::vector<std::string_view>& fed, std::size_t bytesFed)
{
    Check(block.totalBytes() == bytesFed, "totalBytes() is not the bytes fed");

    // The model: the last status line (or the first line when there is none) opens the block.
    std::size_t first = 0;
    for (std::size_t i = fed.size(); i-- > 0;) {
        if (isStatusLine(fed[i])) {
            first = i;
            break;
        }
    }
    std::string text;
    bool complete = false;
    for (std::size_t i = first; i < fed.size() && !complete; ++i) {
        text += fed[i];
        complete = isEmptyLine(fed[i]) && !isStatusLine(fed[i]);
    }
    Check(block.text() == text, "text() is not the lines from the last status line to the empty line");
    Check(block.complete() == complete, "complete() disagrees with the lines fed");

    const std::string& t = block.text();
    if (block.complete()) {
        // The last line, cut after the LF before it.
        std::size_t lastStart = 0;
        if (t.size() >= 2) {
            const std::size_t lf = t.rfind('\n', t.size() - 2);
            lastStart = lf == std::string::npos ? 0 : lf + 1;
        }
        Check(isEmptyLine(std::string_view(t).substr(lastStart)), "a complete block does not end with an empty line");
        Check(!holdsEmptyLine(std::string_view(t).substr(0, lastStart)),
              "a complete block holds an empty line before its last");
    } else {
        Check(!holdsEmptyLine(t), "an incomplete block holds an empty line");
    }

    const bool hasStatusLine = !fed.empty() && isStatusLine(fed[first]);
    Check(!hasStatusLine || isStatusLine(t), "the block does not start at the status line");
    const int status = hasStatusLine ? expectedStatus(fed[first]) : 0;
    Check(block.status() == status, "status() is not the status line's code");
    Check(block.informational() == (status >= 100 && status <= 199), "informational() is not 1xx");
}

} // namespace
} // namespace koushin::fuzz

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    using namespace koushin::fuzz;
    const std::string_view input(reinterpret_cast<const char*>(data), size);
    koushin::HeaderBlock block;
    std::vector<std::string_view> fed;
    std::size_t bytesFed = 0;
    checkState(block, fed, bytesFed);
    std::size_t start = 0;
    while (start < input.size()) {
        // libcurl hands over whole lines; a last piece without LF is fed too, as a cut-off answer.
        const std::size_t lf = input.find('\n', start);
        const std::size_t end = lf == std::string_view::npos ? input.size() : lf + 1;
        const std::string_view line = input.substr(start, end - start);
        block.feed(line);
        fed.push_back(line);
        bytesFed += line.size();
        checkState(block, fed, bytesFed);
        start = end;
    }
    return 0;
}
