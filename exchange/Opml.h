#pragma once

#include "exchange/CandidatePage.h"

#include <QByteArray>
#include <QList>
#include <QString>

namespace koushin {

// Whether `bytes` look like an OPML file: XML whose root is <opml>.
bool IsOpml(const QByteArray& bytes);

// The outlines of an OPML file that name a page, in file order, each with the outlines above it as
// its folders. A feed's site (htmlUrl) is the page and its feed (xmlUrl) the update address, since
// a feed changes when its site does; an outline with only one of them, or a url, has that as both.
// Throws Error naming `path` and the line when the XML cannot be read.
QList<CandidatePage> ReadOpml(const QByteArray& bytes, const QString& path);

// The pages as OPML 2.0 in UTF-8: each an outline with its title and htmlUrl, and with xmlUrl
// when its update address is another page.
QByteArray WriteOpml(const QList<CandidatePage>& pages);

} // namespace koushin
