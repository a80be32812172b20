#include "app/StderrMessages.h"

#include <cstdio>

namespace koushin {

QString OneLine(const QString& text)
{
    QString line;
    line.reserve(text.size());
    for (const QChar c : text) {
        if (c == u'\r' || c == u'\n')
            line += u' ';
        else if (c.category() == QChar::Other_Control)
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
