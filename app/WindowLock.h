#pragma once

#include "check/Messages.h"

#include <QLockFile>
#include <QString>

namespace koushin {

// The lock file that keeps a second window off the files of one folder: "koushin.lock" beside them,
// whatever the executable is called, since they all share "url.dat".
QString WindowLockPath(const QString& appDir);

// Takes the lock for the whole life of a window. A lock left by a process that has ended (a crash)
// is taken over. False, after telling the user, when another window of this folder holds it; a
// folder where no lock can be made at all does not stop the start (its saves will say what is wrong).
bool TakeWindowLock(QLockFile& lock, Messages& messages);

} // namespace koushin
