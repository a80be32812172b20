#include "ui/AboutBox.h"

#include "core/Messages.h"

#include <QtGlobal>

#include <curl/curl.h>

namespace koushin {

QString AboutText()
{
    // The libraries as loaded now, which may be newer than those it was built with.
    return QStringLiteral("%1 (koushin)\nﾊﾞｰｼﾞｮﾝ %2\nﾗｲｾﾝｽ: MIT\n\nQt %3\nlibcurl %4")
        .arg(kApplicationTitle, QStringLiteral(KOUSHIN_VERSION), QString::fromLatin1(qVersion()),
             QString::fromLatin1(curl_version_info(CURLVERSION_NOW)->version));
}

} // namespace koushin
