#include "check/WebAddress.h"

#include <QUrl>

namespace koushin {

bool IsWebAddress(const QString& address)
{
    // Read as the opener reads it, so that the answer is about what will be opened.
    const QUrl url = QUrl::fromUserInput(address);
    return url.isValid() && (url.scheme() == u"http" || url.scheme() == u"https");
}

} // namespace koushin
