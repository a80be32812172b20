/*
 * Widens every column that needs more than it has, except the giver, which pays for the gains, and
 * builds the sample times that the widest time text can be measured from.
 */
#include "ui/ColumnFit.h"

#include "check/LastModified.h"

#include <algorithm>

namespace koushin {

QList<int> FittedColumnWidths(const QList<int>& original, const QList<int>& needed, int giver)
{
    QList<int> widths = original;
    int gained = 0;
    for (int c = 0; c < widths.size(); ++c) {
        // value() gives 0 for a column that has no need listed, so such a column keeps its width.
        if (c == giver || needed.value(c) <= original[c])
            continue;
        gained += needed[c] - original[c];
        widths[c] = needed[c];
    }
    // With original {100, 200}, needed {130, 150} and giver 1, the gain is 30 and the giver
    // shrinks to 170; needing 180 it would stop there and the grid would grow by 10. The giver
    // must be a valid index.
    widths[giver] = std::max(original[giver] - gained, std::max(needed.value(giver), 1));
    return widths;
}

QStringList WidestUpdateTimes()
{
    QStringList times;
    for (char digit = '0'; digit <= '9'; ++digit) {
        const QString d(digit);
        for (const char* month : kMonthNames)
            times << d.repeated(2) + u'-' + QLatin1String(month) + u'-' + d.repeated(4) + u' ' + d.repeated(2) + u':' +
                         d.repeated(2) + u':' + d.repeated(2);
    }
    return times;
}

} // namespace koushin
