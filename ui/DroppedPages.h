#pragma once

#include "exchange/CandidatePage.h"

#include <QByteArray>
#include <QList>
#include <QString>

class QMimeData;

namespace koushin {

// The pages a drop or a paste carries, in the order given, read from the richest form offered:
// the browsers' own link forms (text/x-moz-url, _NETSCAPE_URL) with their titles, then the links of
// an HTML fragment (a selection holding several links), then text/uri-list, then plain text. A
// title that is only the address again is left empty, so that the page's own is fetched. Nothing
// when it carries no address.
QList<CandidatePage> PagesOfMime(const QMimeData& data);

// Whether a drag may carry pages, asked before its data is read.
bool MayCarryPages(const QMimeData& data);

// The forms one by one. text/x-moz-url: an address and a title a line each, for each link, in
// UTF-16 (either byte order, a mark or none) or, from other programs, UTF-8.
QList<CandidatePage> PagesOfMozUrl(const QByteArray& bytes);
// _NETSCAPE_URL: the same pairs, in UTF-8.
QList<CandidatePage> PagesOfNetscapeUrl(const QByteArray& bytes);
// The links of an HTML fragment, each with its text as its title.
QList<CandidatePage> PagesOfHtml(const QString& html);
// Plain text: one address a line, or a title and an address separated by a tab or a comma.
QList<CandidatePage> PagesOfText(const QString& text);

} // namespace koushin
