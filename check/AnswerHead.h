#pragma once

#include "check/ChangeSignal.h"

#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace koushin {

// An answer's header block read once: its status and the fields the change check looks at.
// Qt-free, so that the transfer can read it on the worker thread.
struct AnswerHead {
    std::vector<std::string> lines; // as ConvertLastModified reads them
    bool complete = false;          // the block has its closing empty line
    int status = 0;                 // 0 when the status line holds none
    std::string statusLine;
    std::string etag;
    std::string lastModified; // the field's value as the server sent it
    std::string contentType;
    std::string location;
    std::string date;
    LastModifiedKind lastModifiedKind = LastModifiedKind::Missing;
    std::string lastModifiedTime;                 // Own or Stamped: in the rows' time form
    std::optional<long long> lastModifiedSeconds; // of that time, since 1970

    static AnswerHead Read(std::string_view block);
    bool success() const { return status >= 200 && status <= 299; }
};

// What the transfer needs to know of a page to tell, from its answer's header, whether the body must
// be read for its text.
struct BodyRule {
    bool textKept = false;                        // a text of the page is kept to compare with
    std::vector<std::string> knownEtags;          // ETags of the page's recent answers
    std::vector<std::string> knownLastModified;   // Last-Modified values of its recent answers
    std::optional<long long> versionLastModified; // the current version's own Last-Modified, since 1970
};

// A 2xx answer's body is read when its header cannot tell: without the page's own Last-Modified,
// unless its ETag is one the page had lately; with one, when that time moved past the version's
// (or no text is kept yet), so that a moved time whose text is the same is no change.
bool BodyWanted(const AnswerHead& head, const BodyRule& rule);

// Whether `value` is one of `known`.
bool OneOf(const std::string& value, const std::vector<std::string>& known);

} // namespace koushin
