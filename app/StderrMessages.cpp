#include "app/StderrMessages.h"

#include <cstdio>

namespace koushin {

namespace {

// Characters that reorder or break what a terminal shows after them, so that a title could make a
// line read as something else: shown as escapes like the control characters.
bool reordersOrBreaks(char16_t c)
{
    return c == 0x061C || c == 0x200E || c == 0x200F || (c >= 0x202A && c <= 0x202E) || (c >= 0x2066 && c <= 0x2069) ||
           c == 0x2028 || c == 0x2029;
}

} // namespace

QString OneLine(const QString& text)
{
    QString line;
    line.reserve(text.size());
    for (const QChar c : text) {
        if (c == u'\r' || c == u'\n')
            line += u' ';
        else if (c.category() == QChar::Other_Control || reordersOrBreaks(c.unicode()))
            line += QStringLiteral("\\x") + QString::number(c.unicode(), 16).toUpper().rightJustified(2, u'0');
        else
            line += c;
    }
    return line;
}

namespace {

void printLine(const QString& text)
{
    const QByteArray bytes = OneLine(text).toLocal8Bit() + '\n';
    std::fwrite(bytes.constData(), 1, static_cast<std::size_t>(bytes.size()), stderr);
    std::fflush(stderr);
}

} // namespace

void StderrMessages::information(const QString& text)
{
    printLine(text);
}

void StderrMessages::error(const QString& text)
{
    printLine(ErrorBoxText(text));
}

bool StderrMessages::question(const QString& text, const QString&, bool)
{
    printLine(text);
    return false;
}

} // namespace koushin
