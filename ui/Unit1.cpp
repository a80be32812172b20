/*
 * Sets the window's title and its starting size, frame excluded.
 */
#include "ui/Unit1.h"

namespace koushin {

TForm1::TForm1(QWidget* parent) : QMainWindow(parent)
{
    setWindowTitle(QStringLiteral("更新日時取得ﾌﾟﾛｸﾞﾗﾑ"));
    resize(605, 487);
}

} // namespace koushin
