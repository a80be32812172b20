#pragma once

#include "exchange/CandidatePage.h"

#include <QByteArray>
#include <QList>
#include <QString>

namespace koushin {

// Whether a text looks like an address rather than a title: it begins with a scheme and "//"
// ("https://", "ftp://") or with "www.".
bool LooksLikeAddress(const QString& text);

// The pages of a plain list: one address a line, or a title and an address separated by a tab (or,
// in a line without tabs, by a comma), either one first. A second address on the line is the update
// address, so that a line of the list file ("Title,Updated,Url,UpdateUrl") reads as its entry. A line
// without an address is passed over and counted in `skipped`; blank lines are not counted.
QList<CandidatePage> ReadAddressText(const QString& text, int* skipped = nullptr);

// The pages as such a text in UTF-8, lines ending in CR LF: "title<TAB>address", with "<TAB>update
// address" when that is another page; a title that is only the page's address is left out. A
// title that looks like an address ("www.example.jp") reads back as one.
QByteArray WriteAddressText(const QList<CandidatePage>& pages);

} // namespace koushin
