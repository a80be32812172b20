#pragma once

#include "exchange/CandidatePage.h"

#include <QByteArray>
#include <QList>
#include <QString>

namespace koushin {

// Whether `text` is a browser's bookmarks file: markup from its start, the "NETSCAPE-Bookmark-file"
// that Firefox, Chromium and Edge export, or the same lists of <DT><A HREF> without that first line.
bool IsBookmarksHtml(const QString& text);

// The bookmarks of such a file, in file order, each with the folders (<H3>) it sat in. A bookmark's
// FEEDURL, where there is one, is its update address.
QList<CandidatePage> ReadBookmarksHtml(const QString& text);

// The pages as a bookmarks file the browsers import, in UTF-8; an update address other than the
// page goes in FEEDURL.
QByteArray WriteBookmarksHtml(const QList<CandidatePage>& pages);

} // namespace koushin
