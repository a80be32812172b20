#pragma once

// A time of its own for each row, so that a row given another row's answer shows: 2001-01-01, `row`
// minutes after midnight GMT, and the same time as the program must show it in Japan.

#include <QByteArray>
#include <QChar>
#include <QString>

namespace koushin::test {

inline QByteArray dateOf(int row)
{
    return QStringLiteral("Mon, 01 Jan 2001 %1:%2:00 GMT")
        .arg(row / 60, 2, 10, QChar(u'0'))
        .arg(row % 60, 2, 10, QChar(u'0'))
        .toLatin1();
}

inline QString japanTimeOf(int row)
{
    return QStringLiteral("01-Jan-2001 %1:%2:00")
        .arg(row / 60 + 9, 2, 10, QChar(u'0'))
        .arg(row % 60, 2, 10, QChar(u'0'));
}

} // namespace koushin::test
