/*
 * Catches only what derives from std::exception, reading its what() as UTF-8; anything else thrown
 * reaches the caller.
 */
#include "ui/RunCommand.h"

#include <exception>

namespace koushin {

bool RunCommand(Messages& messages, const std::function<void()>& command)
{
    try {
        command();
        return true;
    } catch (const std::exception& e) {
        messages.error(QString::fromUtf8(e.what()));
        return false;
    }
}

} // namespace koushin
