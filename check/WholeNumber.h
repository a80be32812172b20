#pragma once

#include <string_view>

namespace koushin {

// Converts a text to a whole number the way the program's number fields are read: decimal digits,
// optionally preceded by blanks and one sign; nothing may follow the digits. Throws Error
// "'<text>' は数値ではありません" otherwise, and also when the value does not fit in 32 bits.
int ToWholeNumber(std::string_view text);

} // namespace koushin
