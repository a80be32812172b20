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
    QByteArray bytesDigest; // for anything else: SHA-256 of the bytes
};

// Reads `body` by the charset its Content-Type names, else the one a <meta> names, else its byte
// order mark, else UTF-8 when it is valid UTF-8 and CP932 when not.
PageText ReadPageText(const QByteArray& body, const QByteArray& contentType);

// The name of the charset ReadPageText decodes `body` with (for tests and messages).
QByteArray CharsetOf(const QByteArray& body, const QByteArray& contentType);

// A piece with its numbers made alike: every run of letters and digits that holds a digit, and every
// run of other digits, becomes "#". A counter, a clock or a token keeps its shape from load to load.
QString ShapeOf(const QString& piece);

// The fingerprint (SHA-256, hex) of a page: its pieces in order, each piece whose shape is among
// `noise` by its shape alone. For a body that is no text, the digest of its bytes.
QByteArray Fingerprint(const PageText& page, const QSet<QString>& noise);
// The same with every piece by its shape: it changes only when more than numbers change.
QByteArray ShapeFingerprint(const PageText& page);

// The shapes of the pieces found in one of two loads of a page and not in the other: what changes
// by itself. At most `most` of them.
QSet<QString> NoiseBetween(const PageText& first, const PageText& second, int most = 64);

} // namespace koushin
