#pragma once

#include <stdexcept>
#include <string>

namespace koushin {

// The one error type of the program: its text is what the user sees in the error box (UTF-8).
class Error : public std::runtime_error {
public:
    explicit Error(const std::string& message) : std::runtime_error(message) {}
};

} // namespace koushin
