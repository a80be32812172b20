#include "ui/UiFont.h"

#include <QStringList>
#include <QtGlobal>

// The pictures (resources.qrc) are compiled into this static library, where no code refers to them, so
// the linker would leave them out of the program. Every window takes its font from this file, so
// registering them here, at start-up, keeps them in. Q_INIT_RESOURCE must stand outside any namespace.
static int registerPictures()
{
    Q_INIT_RESOURCE(resources);
    return 0;
}
[[maybe_unused]] static const int picturesRegistered = registerPictures();

namespace koushin {

QFont JapaneseUiFont(int pixelSize)
{
    QFont font;
    font.setFamilies(
        {QStringLiteral("ＭＳ Ｐゴシック"), QStringLiteral("IPAPGothic"), QStringLiteral("Noto Sans CJK JP")});
    font.setPixelSize(pixelSize);
    return font;
}

} // namespace koushin
