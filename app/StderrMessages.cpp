#include "app/StderrMessages.h"

#include <cstdio>

namespace koushin {

namespace {

void printLine(QString text)
{
    text.replace(u'\r', u' ').replace(u'\n', u' ');
    const QByteArray bytes = text.toLocal8Bit() + '\n';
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
