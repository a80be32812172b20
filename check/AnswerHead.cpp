#include "check/AnswerHead.h"

#include "check/LastModified.h"
#include "core/Error.h"

#include <algorithm>
#include <cstdlib>
#include <map>

namespace koushin {

namespace {

std::string lowerAscii(std::string_view s)
{
    std::string lower(s);
    for (char& c : lower) {
        if (c >= 'A' && c <= 'Z')
            c = static_cast<char>(c - 'A' + 'a');
    }
    return lower;
}

// What the Last-Modified field says of the page's time, read as ConvertLastModified reads it; `time`
// takes the time (rows' form) for Own and Stamped.
LastModifiedKind lastModifiedOf(const std::vector<std::string>& lines, const std::string& dateField, std::string& time)
{
    if (!HasLastModifiedField(lines))
        return LastModifiedKind::Missing;
    try {
        time = ConvertLastModified(lines);
    } catch (const Error&) {
        return LastModifiedKind::Unreadable;
    }
    const std::optional<std::string> date = DisplayTimeOfHttpDate(dateField);
    if (date) {
        const std::optional<long long> a = SecondsOfDisplayTime(time);
        const std::optional<long long> b = SecondsOfDisplayTime(*date);
        if (a && b && std::llabs(*a - *b) <= 1)
            return LastModifiedKind::Stamped;
    }
    return LastModifiedKind::Own;
}

} // namespace

AnswerHead AnswerHead::Read(std::string_view block)
{
    AnswerHead head;
    head.lines = SplitHeaderLines(block);
    head.complete = block.ends_with("\n\r\n") || block.ends_with("\n\n");
    head.status = StatusOf(head.lines);
    if (!head.lines.empty())
        head.statusLine = head.lines.front();
    // The first of each field counts, as FieldValue reads it; HTTP/2 sends names in lower case.
    std::map<std::string, std::string> fields;
    for (std::size_t i = 1; i < head.lines.size(); ++i) {
        const std::string& line = head.lines[i];
        const std::size_t colon = line.find(':');
        if (colon == std::string::npos || colon == 0)
            continue;
        fields.emplace(lowerAscii(std::string_view(line).substr(0, colon)),
                       TrimmedValue(std::string_view(line).substr(colon + 1)));
    }
    auto field = [&](const char* name) {
        const auto found = fields.find(name);
        return found == fields.end() ? std::string() : found->second;
    };
    head.etag = field("etag");
    head.lastModified = field("last-modified");
    head.contentType = field("content-type");
    head.location = field("location");
    head.date = field("date");
    head.lastModifiedKind = lastModifiedOf(head.lines, head.date, head.lastModifiedTime);
    // The rows' form is Japan time.
    if (const std::optional<long long> japan = SecondsOfDisplayTime(head.lastModifiedTime))
        head.lastModifiedSeconds = *japan - 9 * 3600;
    return head;
}

bool OneOf(const std::string& value, const std::vector<std::string>& known)
{
    return !value.empty() && std::find(known.begin(), known.end(), value) != known.end();
}

bool BodyWanted(const AnswerHead& head, const BodyRule& rule)
{
    if (!head.success())
        return false;
    if (head.lastModifiedKind == LastModifiedKind::Unreadable)
        return false;
    if (head.lastModifiedKind == LastModifiedKind::Own) {
        if (!rule.textKept)
            return true;
        if (OneOf(head.lastModified, rule.knownLastModified))
            return false;
        return !rule.versionLastModified || !head.lastModifiedSeconds ||
               *head.lastModifiedSeconds > *rule.versionLastModified;
    }
    return !(rule.textKept && OneOf(head.etag, rule.knownEtags));
}

} // namespace koushin
