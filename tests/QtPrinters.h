#pragma once

// How the tests' failure messages show Qt's texts: as the text, in quotes, with control characters
// spelled out, rather than as the bytes of the object. Every test includes this.

#include <QByteArray>
#include <QString>
#include <QStringList>

#include <cstdio>
#include <ostream>
#include <string_view>

namespace koushin::test {

inline void PrintQuoted(std::string_view utf8, std::ostream* os)
{
    *os << '"';
    for (const char c : utf8) {
        const auto byte = static_cast<unsigned char>(c);
        if (c == '"' || c == '\\') {
            *os << '\\' << c;
        } else if (c == '\r') {
            *os << "\\r";
        } else if (c == '\n') {
            *os << "\\n";
        } else if (c == '\t') {
            *os << "\\t";
        } else if (byte < 0x20 || byte == 0x7f) {
            char code[8];
            std::snprintf(code, sizeof code, "\\x%02x", byte);
            *os << code;
        } else {
            *os << c;
        }
    }
    *os << '"';
}

} // namespace koushin::test

// In the global namespace, Qt's own, where gtest's argument-dependent lookup looks for them.
inline void PrintTo(const QString& text, std::ostream* os)
{
    koushin::test::PrintQuoted(text.toStdString(), os);
}

inline void PrintTo(const QByteArray& bytes, std::ostream* os)
{
    koushin::test::PrintQuoted(std::string_view(bytes.constData(), static_cast<std::size_t>(bytes.size())), os);
}

inline void PrintTo(const QStringList& list, std::ostream* os)
{
    *os << '{';
    for (qsizetype i = 0; i < list.size(); ++i) {
        *os << (i == 0 ? " " : ", ");
        PrintTo(list[i], os);
    }
    *os << (list.isEmpty() ? "}" : " }");
}
