#pragma once

#include <QString>

namespace koushin {

// The text of the バージョン情報 box: the program's name, version and licence, and the versions of
// the Qt and libcurl it runs with.
QString AboutText();

} // namespace koushin
