#pragma once

#include "core/Error.h"

#include <QString>

#include <string>
#include <string_view>

namespace koushin {

// Text of a path for messages, in the platform's notation.
std::string pathText(const QString& path);

// The error about one file, in the form all of them take: "ﾌｧｲﾙ <path> <what>" (UTF-8).
Error FileError(const QString& path, std::string_view what);
// The same with the system's reason after it: "ﾌｧｲﾙ <path> <what> (<reason>)".
Error FileError(const QString& path, std::string_view what, std::string_view reason);

} // namespace koushin
