#pragma once

#include <QList>
#include <QString>
#include <QStringList>

namespace koushin {

// A page offered to the list from outside it: a bookmark, a feed reader's outline, a line of a text
// file, a link dragged or pasted in. Whatever its source, it goes through the same preview.
struct CandidatePage {
    QString title;         // may be empty: the page's own title is then fetched
    QString address;       // the page
    QString updateAddress; // the page watched for its changes; empty: the page itself
    QStringList folders;   // the bookmark folders it sat in, outermost first; empty for none

    bool operator==(const CandidatePage&) const = default;
};

} // namespace koushin
