#pragma once

#include <QString>

namespace koushin {

// The character reference (&amp; &#12354; &#x3042;) that starts at `at`, which holds '&': its text,
// and in `length` how many characters it took. An unknown or broken one is the '&' alone.
QString CharacterReference(const QString& text, qsizetype at, qsizetype& length);

// `text` with its character references replaced by what they stand for.
QString DecodeCharacterReferences(const QString& text);

// `text` with each run of HTML's white space (blank, tab, line breaks, form feed) made one blank, and
// none at its ends. Other spaces, such as the ideographic one in a Japanese title, are text.
QString CollapseWhiteSpace(const QString& text);

// The end of the tag that starts at `at`, which holds '<': past its closing '>', which a quoted
// attribute value may hold.
qsizetype TagEnd(const QString& text, qsizetype at);

// The lower-case name of the tag that starts at `at`, which holds '<'; whether it closes an element.
QString TagName(const QString& text, qsizetype at, bool& closing);

// `text` as HTML or XML text and attribute values hold it: & < > " escaped.
QString EscapeMarkup(const QString& text);

} // namespace koushin
