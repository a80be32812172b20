#pragma once

#include <QString>

namespace koushin {

// Whether the desktop would show `address` in the web browser: an http or https address, or one
// without a scheme, which is taken as http. Any other scheme, or a local path, may open a file or
// start a program instead.
bool IsWebAddress(const QString& address);

} // namespace koushin
