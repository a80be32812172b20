#pragma once

#include <cstddef>
#include <string>
#include <string_view>

namespace koushin {

// Collects the header lines of an HTTP answer as libcurl hands them over, one block per answer.
// libcurl passes on every answer it reads (a 1xx interim answer, then the real one), so a status
// line always starts a fresh block. Qt-free, so a fuzz harness can link it alone.
class HeaderBlock {
public:
    // Feed each header line exactly as libcurl's header callback hands it over (line break included).
    // A status line ("HTTP/...") starts a new block; the empty line completes it.
    void feed(std::string_view line);

    bool complete() const { return complete_; } // the current block has its closing empty line
    int status() const { return status_; }      // 0 if the block has no status line or it is unparsable
    bool informational() const { return status_ >= 100 && status_ <= 199; } // 1xx
    const std::string& text() const { return text_; }      // status line, header lines, empty line, with line breaks
    std::size_t totalBytes() const { return totalBytes_; } // all bytes fed so far (for the size limit)

private:
    std::string text_;
    int status_ = 0;
    bool complete_ = false;
    std::size_t totalBytes_ = 0;
};

} // namespace koushin
