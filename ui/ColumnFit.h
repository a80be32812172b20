#pragma once

#include <QList>
#include <QStringList>

namespace koushin {

// The widths of a grid's columns for the fonts in use: a column keeps its original width unless it
// needs more, and what the columns gain is taken from the `giver` column (never below its own need),
// so the grid keeps its overall width.
QList<int> FittedColumnWidths(const QList<int>& original, const QList<int>& needed, int giver);

// The update times at their widest: dd-Mon-yyyy hh:nn:ss for every month, each with one digit
// throughout, so that the widest of them is the widest time any proportional font can show.
QStringList WidestUpdateTimes();

} // namespace koushin
