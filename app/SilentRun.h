#pragma once

#include <QString>

#include <optional>

namespace koushin {

class Messages;

// The unattended run where there is no display: the files, the check and the messages of the
// window's "/s" run, without building a window that nobody would see. Needs a QCoreApplication and
// runs its event loop until the check has ended. Returns the exit status, or nothing when there is no
// settings file (then a window would be needed).
std::optional<int> RunSilently(const QString& executablePath, Messages& messages);

} // namespace koushin
