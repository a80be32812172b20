#pragma once

#include <QByteArray>
#include <QSet>
#include <QString>
#include <QStringList>

namespace koushin {

// A page's body as the change check reads it: the text a reader sees, in pieces (the runs of text
// between tags, line by line, white space collapsed), without markup, scripts, styles, comments or
// attribute values, where hidden tokens change from one load to the next. A body that is no text
// (a picture) is read as its bytes.
struct PageText {
    bool text = false;
    QStringList pieces;     // for text
    QStringList places;     // each piece's place in the page: the path of the elements it sits in
    QByteArray bytesDigest; // for anything else: SHA-256 of the bytes
};

// Reads `body` by the charset its Content-Type names, else the one a <meta> names, else its byte
// order mark, else UTF-8 when it is valid UTF-8 and CP932 when not.
PageText ReadPageText(const QByteArray& body, const QByteArray& contentType);

// The name of the charset ReadPageText decodes `body` with (for tests and messages).
QByteArray CharsetOf(const QByteArray& body, const QByteArray& contentType);

} // namespace koushin
