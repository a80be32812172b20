#pragma once

#include <QByteArray>
#include <QString>

namespace koushin {

// The title a browser shows for a page: the text of its first <title>, decoded as the page's text
// is (the charset of Content-Type, else of <meta>, else its byte order mark, else UTF-8 or CP932),
// its character references read and its white space collapsed. Empty when it has none.
QString TitleOfPage(const QByteArray& body, const QByteArray& contentType);

} // namespace koushin
