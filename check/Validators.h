#pragma once

#include "check/AnswerHead.h"

#include <QString>
#include <QStringList>

namespace koushin {

// What a request tells the server of the page as last seen, so that an unchanged page is answered
// "304 Not Modified" without its body (RFC 9110, section 13.1), and what tells the transfer whether
// the answer's body must be read.
struct Validators {
    QStringList etags;        // sent together as If-None-Match: any of them is the page as seen
    QString lastModified;     // sent as If-Modified-Since, exactly as the server sent it
    bool multiplexed = false; // the page's last answer came over HTTP/2
    // Asked without validators because its last whole answer is old: its ETag is not trusted either,
    // since a server that answers 304 to everything may keep one ETag for every version.
    bool whole = false;
    BodyRule bodyRule;
};

} // namespace koushin
