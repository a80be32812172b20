#pragma once

#include "app/ProgramFiles.h"

#include <QString>

namespace koushin {

// What "--version" prints: "koushin <version>" and a line end.
QString VersionText();

// What "--help" prints: what the program does, its command lines, where its files are for this
// executable, and its exit status.
QString UsageText(const ProgramFiles& files);

} // namespace koushin
