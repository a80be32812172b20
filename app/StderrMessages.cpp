#include "app/StderrMessages.h"

#include <cstdio>
#include <sys/stat.h>
#include <unistd.h>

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

// Syslog priorities, as the journal reads them from a "<N>" before a line.
constexpr char kError = '3';
constexpr char kWarning = '4';

// In the journal each line carries its priority, so that `journalctl -p err` finds why a run
// failed; the prefix also keeps a "<N>" a message may begin with from being read as one.
void printLine(const QString& text, char priority)
{
    QByteArray bytes = OneLine(text).toLocal8Bit() + '\n';
    if (IsJournalStream(STDERR_FILENO))
        bytes.prepend(QByteArray("<") + priority + '>');
    std::fwrite(bytes.constData(), 1, static_cast<std::size_t>(bytes.size()), stderr);
    std::fflush(stderr);
}

} // namespace

bool IsJournalStream(int fd)
{
    const QByteArray stream = qgetenv("JOURNAL_STREAM");
    struct stat status {};
    if (stream.isEmpty() || ::fstat(fd, &status) != 0)
        return false;
    return stream == QByteArray::number(static_cast<qulonglong>(status.st_dev)) + ':' +
                         QByteArray::number(static_cast<qulonglong>(status.st_ino));
}

// Nothing goes to standard error in a run that went well: every message is worth a look.
void StderrMessages::information(const QString& text)
{
    printLine(text, kWarning);
}

void StderrMessages::error(const QString& text)
{
    printLine(ErrorBoxText(text), kError);
}

bool StderrMessages::question(const QString& text, const QString&, bool)
{
    printLine(text, kWarning);
    return false;
}

} // namespace koushin
