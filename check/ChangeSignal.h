#pragma once

#include <chrono>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace koushin {

// What an answer's header says of its page's time, read before anything else.
enum class LastModifiedKind {
    Missing,    // no Last-Modified field
    Own,        // the page's own time
    Stamped,    // within a second of the answer's Date: the server stamps every answer with it
    Unreadable, // a field that is no date: an error in ConvertLastModified's words
};

// RFC 9110, section 5.5: white space around a field value is no part of it. libcurl 7.88 trims it,
// but leaves the CR of a value that is empty.
std::string TrimmedValue(std::string_view value);

// The value of the first field `name` (any case), blanks around it left out; empty when there is none.
std::string FieldValue(const std::vector<std::string>& headerLines, const std::string& name);

// The status code of the block's status line; 0 when it has none.
int StatusOf(const std::vector<std::string>& headerLines);

// An HTTP date (any of the three forms) in the rows' time form, Japan time; nothing when it is none.
std::optional<std::string> DisplayTimeOfHttpDate(const std::string& value);

// `when` in the rows' time form, Japan time.
std::string DisplayTimeOf(std::chrono::system_clock::time_point when);

// Seconds since 1970 of a time in the rows' form (read as it stands, whatever its zone); nothing
// when it is not in that form.
std::optional<long long> SecondsOfDisplayTime(const std::string& time);

// The time a new version of a page was first seen: the answer's Date (the field's value), unless it
// is missing or more than a day away from `now`, which then stands in for it.
std::string AnswerTime(const std::string& dateField, std::chrono::system_clock::time_point now);

} // namespace koushin
