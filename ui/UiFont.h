#pragma once

#include <QFont>

namespace koushin {

// The interface's font: ＭＳ Ｐゴシック where it exists, else the nearest proportional Japanese gothic
// installed (IPAPGothic, then Noto Sans CJK JP). Sizes are in pixels so the fixed layouts fit.
QFont JapaneseUiFont(int pixelSize);

} // namespace koushin
