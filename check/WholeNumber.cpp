/*
 * Reads blanks, one sign and digits in a single pass, in 64 bits so that the range is checked
 * before narrowing.
 */
#include "check/WholeNumber.h"

#include "core/Error.h"

#include <cstdint>
#include <string>

namespace koushin {

int ToWholeNumber(std::string_view text)
{
    auto fail = [&]() -> int { throw Error("'" + std::string(text) + "' は数値ではありません"); };

    std::size_t i = 0;
    while (i < text.size() && text[i] == ' ')
        ++i;
    bool negative = false;
    if (i < text.size() && (text[i] == '+' || text[i] == '-'))
        negative = text[i++] == '-';
    // Without this, empty text or a lone sign would read as 0.
    if (i == text.size())
        return fail();

    std::int64_t value = 0;
    for (; i < text.size(); ++i) {
        const char c = text[i];
        if (c < '0' || c > '9')
            return fail();
        value = value * 10 + (c - '0');
        // One past INT32_MAX may pass, since -2147483648 needs it; stopping here keeps long digit
        // runs from overflowing `value`.
        if (value > std::int64_t{INT32_MAX} + 1)
            return fail();
    }
    if (negative)
        value = -value;
    if (value > INT32_MAX || value < INT32_MIN)
        return fail();
    return static_cast<int>(value);
}

} // namespace koushin
