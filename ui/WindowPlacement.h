#pragma once

#include "app/WindowSettings.h"

#include <QObject>
#include <QSize>

#include <optional>

class QMainWindow;
class QScreen;

namespace koushin {

struct MainWindowControls;

// The main window's size, place and layout: the controls placed for any size and font, the screen
// the window opens on, and what the settings file keeps of it.
class WindowPlacement : public QObject {
    Q_OBJECT

public:
    // Lays out `controls`, which are all made, and follows the resizes of the window's client area.
    WindowPlacement(QMainWindow& window, const MainWindowControls& controls);

    // Makes the bottom panel's controls as tall as the fonts and the style need, and the window's
    // first size taller only if they cannot fit the original panel. Again at every font or style change.
    void fitToFont();
    // Places the controls for the window's size: the first size has the original layout; what the
    // window gains goes to the grid (its width to the address columns), the bottom panel staying at the bottom.
    void layOut();

    // The window's own events, after it has handled them.
    void beforeFirstShow();
    void activated();
    void movedOrResized();

    void apply(const WindowSettings& settings);
    // How the window stands now, as the settings file keeps it.
    WindowSettings current() const;
    // What the settings file is to keep of the window: nothing while it is as it first opened and the
    // file had no section for it.
    std::optional<WindowSettings> toKeep() const;
    // The settings file has the window's section now: it is kept up to date from here on.
    void kept() { settingsKept_ = true; }

Q_SIGNALS:
    // The window differs from what the settings file has: to be saved soon.
    void changed();

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    // The heading, the grid and the find bar in the grid's panel, `width` wide. A window lower than
    // its first size (a short screen) moves the heading up beside the toolbar buttons and keeps the
    // bands around the grid narrow: the room goes to the rows.
    void layOutGridPanel(int width);
    // At the first show: the window inside the screen, centred unless it comes back where it was.
    void placeOnScreen();
    // Makes the window fit the free part of `screen`, centred there or moved only as far as it must.
    void fitIntoScreen(QScreen& screen, bool centre);
    // The window never smaller than its first size, unless the screen is smaller still.
    void applyMinimumSizes();
    // Whether the window differs from how it first opened (size, place, columns).
    bool differs(const WindowSettings& now) const;

    QMainWindow& window_;
    const MainWindowControls& controls_;
    // The bottom panel's rows, as fitToFont placed them.
    struct BottomRows {
        int checkTop = 12, checkHeight = 17, lineTop = 40, lineHeight = 20, labelTop = 41, panelHeight = 77;
    } bottom_;
    QSize firstClientSize_;
    QSize screenRoom_;               // the free part of the screen inside the window's frame, once known
    QSize openedSize_;               // the window's size when it first opened
    std::optional<QPoint> placedAt_; // where it stood when first active, once the desktop had placed it
    bool placed_ = false;
    bool positionRestored_ = false;
    bool settingsKept_ = false; // the settings file has section "Window": it is kept up to date
};

} // namespace koushin
