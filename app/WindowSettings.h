#pragma once

#include <QList>
#include <QPoint>
#include <QSize>

#include <algorithm>
#include <optional>

namespace koushin {

// Where the main window was and how it looked, kept in a section of its own ("Window"), so that a
// settings file without it is the Windows version's file, untouched. Read and written with the other
// settings (Settings.h).
struct WindowSettings {
    // The window's top-left corner inside its frame; none where the desktop places windows itself.
    std::optional<QPoint> position = std::nullopt;
    std::optional<QSize> size = std::nullopt; // inside the frame, menu bar included
    bool maximized = false;
    // The grid's columns as wide as at the window's first size; empty when not kept.
    QList<int> columnWidths = {};
    bool updatedOnly = false; // the grid shows the updated pages only
    int sortColumn = -1;      // the grid's rows sorted by this column; -1: in the list's order
    bool sortDescending = false;
    QList<int> hiddenColumns = {}; // the grid's columns the user hid

    // By element: QList's own comparison hands memcmp a null pointer for empty lists.
    bool operator==(const WindowSettings& other) const
    {
        return position == other.position && size == other.size && maximized == other.maximized &&
               std::ranges::equal(columnWidths, other.columnWidths) && updatedOnly == other.updatedOnly &&
               sortColumn == other.sortColumn && sortDescending == other.sortDescending &&
               std::ranges::equal(hiddenColumns, other.hiddenColumns);
    }
};

} // namespace koushin
