#pragma once

#include "core/Messages.h"

#include <functional>

namespace koushin {

// Runs one of the window's commands, showing what it threw in the error box; false when it threw.
bool RunCommand(Messages& messages, const std::function<void()>& command);

} // namespace koushin
