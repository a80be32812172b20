#pragma once

#include <chrono>
#include <optional>
#include <string>
#include <vector>

namespace koushin {

// When a busy server asks to be asked again: the Retry-After of a 429 or 503 answer (RFC 9110,
// section 10.2.3), in seconds or as an HTTP date.
struct AskAgain {
    std::chrono::milliseconds wait{0};        // from the answer on, never negative
    std::chrono::system_clock::time_point at; // the time itself, to tell the user
};

// Nothing for any other answer, and for one whose Retry-After is missing or is neither form.
std::optional<AskAgain> AskAgainOf(const std::vector<std::string>& headerLines,
                                   std::chrono::system_clock::time_point now);

// A page that cannot wait for that: the user's words, with the time in Japan as the rows show it
// (the time of day alone when it falls on today) and the status line after them.
std::string AskAgainFailure(const std::vector<std::string>& headerLines, std::chrono::system_clock::time_point at,
                            std::chrono::system_clock::time_point now);

} // namespace koushin
