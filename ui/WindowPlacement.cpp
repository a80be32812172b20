#include "ui/WindowPlacement.h"

#include "ui/MainWindowControls.h"
#include "ui/PageGrid.h"
#include "ui/ScreenFit.h"
#include "ui/StyleFit.h"

#include <QAction>
#include <QCheckBox>
#include <QEvent>
#include <QFrame>
#include <QGuiApplication>
#include <QLabel>
#include <QLineEdit>
#include <QMainWindow>
#include <QMenuBar>
#include <QPushButton>
#include <QScreen>
#include <QStatusBar>
#include <QTimer>
#include <QToolButton>

#include <algorithm>

namespace koushin {

namespace {

// The first size's client area and the parts of it that stay fixed.
constexpr int kFirstWidth = 605;
constexpr int kToolBarHeight = 49;
constexpr int kBottomPanelTop = 410;
constexpr int kBottomPanelHeight = 77;

// The bands around the grid in its panel: the first layout's, and a short window's.
constexpr int kGridTop = 48;
constexpr int kBandBelowGrid = 32;
constexpr int kNarrowBand = 8;

// Wayland lets no program place its own windows (nor tell where they are).
bool DesktopLetsProgramsPlaceWindows()
{
    return !QGuiApplication::platformName().startsWith(QStringLiteral("wayland"));
}

} // namespace

WindowPlacement::WindowPlacement(QMainWindow& window, const MainWindowControls& controls)
    : window_(window), controls_(controls)
{
    window_.centralWidget()->installEventFilter(this); // its resizes lay the controls out
}

void WindowPlacement::fitToFont()
{
    // Each row of controls keeps its original centre line while it fits the panel.
    BottomRows rows;
    rows.checkHeight = CheckBoxHeight(*controls_.reportCheckBox, 17);
    rows.checkTop = std::max(2, 12 - (rows.checkHeight - 17) / 2);
    rows.lineHeight = std::max(FieldHeight(*controls_.reportPathEdit, 20), ButtonHeight(*controls_.browseButton, 20));
    rows.lineTop = std::max(40 - (rows.lineHeight - 20) / 2, rows.checkTop + rows.checkHeight + 2);
    controls_.reportPathLabel->adjustSize();
    const int labelHeight = LabelHeight(*controls_.reportPathLabel, controls_.reportPathLabel->sizeHint().height());
    rows.labelTop =
        labelHeight <= rows.lineHeight ? rows.lineTop + 1 : rows.lineTop - (labelHeight - rows.lineHeight) / 2;
    // The panel grows only when the path row would reach its frame.
    rows.panelHeight = std::max(kBottomPanelHeight, rows.lineTop + rows.lineHeight + 4);
    bottom_ = rows;

    firstClientSize_ = QSize(kFirstWidth, kBottomPanelTop + rows.panelHeight);
    applyMinimumSizes();
    if (!placed_) {
        window_.centralWidget()->resize(firstClientSize_);
        window_.resize(window_.minimumSize());
        openedSize_ = window_.size();
    }
    layOut();
}

void WindowPlacement::applyMinimumSizes()
{
    // The status bar sizes itself for its font only once its layout request is served: served now.
    QEvent layoutRequest(QEvent::LayoutRequest);
    QCoreApplication::sendEvent(window_.statusBar(), &layoutRequest);
    const int aroundClient = window_.menuBar()->sizeHint().height() + window_.statusBar()->sizeHint().height();
    QSize client = firstClientSize_;
    if (screenRoom_.isValid())
        client = client.boundedTo(QSize(screenRoom_.width(), screenRoom_.height() - aroundClient));
    window_.centralWidget()->setMinimumSize(client);
    window_.setMinimumSize(client + QSize(0, aroundClient));
}

void WindowPlacement::layOut()
{
    const QWidget* client = window_.centralWidget();
    const int width = client->width();
    const int wider = width - kFirstWidth;
    const int bottomTop = std::max(kToolBarHeight, client->height() - bottom_.panelHeight);
    controls_.toolBarPanel->setGeometry(0, 0, width, kToolBarHeight);
    controls_.gridPanel->setGeometry(0, kToolBarHeight, width, bottomTop - kToolBarHeight);
    controls_.reportPanel->setGeometry(0, bottomTop, width, bottom_.panelHeight);

    layOutGridPanel(width);

    // The path field takes the width, the browse button stays at the right edge.
    const int pathWidth = std::max(321 + wider, 40);
    controls_.reportCheckBox->setGeometry(16, bottom_.checkTop, 169, bottom_.checkHeight);
    controls_.reportPathEdit->setGeometry(216, bottom_.lineTop, pathWidth, bottom_.lineHeight);
    controls_.browseButton->setGeometry(216 + pathWidth + 15, bottom_.lineTop, 41, bottom_.lineHeight);
    controls_.reportPathLabel->move(16, bottom_.labelTop);
}

void WindowPlacement::layOutGridPanel(int width)
{
    QLabel* heading = controls_.headingLabel;
    QFrame* toolBar = controls_.toolBarPanel;
    QFrame* gridPanel = controls_.gridPanel;
    QWidget* findBar = controls_.findBar;
    const bool low = window_.centralWidget()->height() < firstClientSize_.height();
    QWidget* headingPanel = low ? toolBar : gridPanel;
    if (heading->parentWidget() != headingPanel) {
        heading->setParent(headingPanel);
        heading->show();
    }
    int top = kGridTop;
    int band = kBandBelowGrid;
    if (low) {
        // Centred in the toolbar right of its buttons.
        const int left = controls_.checkButton->geometry().right() + 1 + kNarrowBand;
        const int room = width - kNarrowBand - left;
        heading->move(left + std::max((room - heading->width()) / 2, 0), (toolBar->height() - heading->height()) / 2);
        top = kNarrowBand;
        band = kNarrowBand;
    } else {
        heading->move(120 + (width - firstClientSize_.width()) / 2, 16);
    }
    const int findHeight = findBar->sizeHint().height();
    if (!findBar->isHidden())
        band = std::max(band, findHeight + 2 * 4);
    const int gridWidth = std::max(width - 28, 40);
    const int gridHeight = std::max(gridPanel->height() - top - band, 40);
    controls_.pageGrid->setGeometry(16, top, gridWidth, gridHeight);
    findBar->setGeometry(16, top + gridHeight + (band - findHeight) / 2, gridWidth, findHeight);
}

bool WindowPlacement::eventFilter(QObject* watched, QEvent* event)
{
    if (watched == window_.centralWidget() && event->type() == QEvent::Resize)
        layOut();
    return QObject::eventFilter(watched, event);
}

void WindowPlacement::movedOrResized()
{
    // Only once shown (the save timer is set up by then), and never for a window left as it opened.
    if (placed_ && (settingsKept_ || differs(current())))
        Q_EMIT changed();
}

void WindowPlacement::activated()
{
    // The first activation comes after the desktop has placed the window: a later place is the user's.
    if (!placedAt_ && placed_)
        placedAt_ = window_.geometry().topLeft();
}

void WindowPlacement::beforeFirstShow()
{
    if (placed_)
        return;
    placeOnScreen();
    // The desktop's frame is known once the window is up: if it is larger than was allowed for, the
    // window is fitted again.
    QTimer::singleShot(0, this, [this] {
        if (window_.frameGeometry() != window_.geometry() && window_.screen() != nullptr &&
            !window_.screen()->availableGeometry().contains(window_.frameGeometry()))
            fitIntoScreen(*window_.screen(), false);
    });
}

void WindowPlacement::placeOnScreen()
{
    placed_ = true;
    QScreen* screen = positionRestored_ ? QGuiApplication::screenAt(window_.geometry().center()) : nullptr;
    const bool keepPlace = screen != nullptr; // a place on a screen that is still there
    if (screen == nullptr)
        screen = window_.screen();
    if (screen != nullptr)
        fitIntoScreen(*screen, !keepPlace);
}

void WindowPlacement::fitIntoScreen(QScreen& screen, bool centre)
{
    const QRect area = screen.availableGeometry();
    const QRect inner = window_.geometry();
    const QRect outer = window_.frameGeometry();
    // Before the first show the desktop's frame is not known: room for a usual title bar and border.
    QMargins frame(4, 30, 4, 4);
    if (outer != inner)
        frame = QMargins(inner.left() - outer.left(), inner.top() - outer.top(), outer.right() - inner.right(),
                         outer.bottom() - inner.bottom());
    else if (QGuiApplication::platformName() != QStringLiteral("xcb"))
        frame = QMargins();
    screenRoom_ = area.size().shrunkBy(frame);
    applyMinimumSizes();

    QRect framed = window_.geometry().marginsAdded(frame);
    if (centre)
        framed.moveCenter(area.center());
    window_.setGeometry(FittedIntoArea(framed, area).marginsRemoved(frame));
    openedSize_ = window_.size();
}

void WindowPlacement::apply(const WindowSettings& settings)
{
    settingsKept_ = true;
    if (settings.size)
        window_.resize(settings.size->expandedTo(window_.minimumSize()));
    if (settings.position && DesktopLetsProgramsPlaceWindows()) {
        window_.setGeometry(QRect(*settings.position, window_.size()));
        positionRestored_ = true;
    }
    if (!settings.columnWidths.isEmpty())
        controls_.pageGrid->setColumnWidthsAtFirstWidth(settings.columnWidths);
    controls_.pageGrid->setHiddenColumns(settings.hiddenColumns);
    controls_.pageGrid->setSort(settings.sortColumn,
                                settings.sortDescending ? Qt::DescendingOrder : Qt::AscendingOrder);
    if (settings.maximized)
        window_.setWindowState(window_.windowState() | Qt::WindowMaximized);
}

WindowSettings WindowPlacement::current() const
{
    WindowSettings now;
    const QRect normal =
        (window_.isMaximized() || window_.isFullScreen()) ? window_.normalGeometry() : window_.geometry();
    if (placed_ && DesktopLetsProgramsPlaceWindows())
        now.position = normal.topLeft();
    now.size = normal.size();
    now.maximized = window_.isMaximized();
    now.columnWidths = controls_.pageGrid->columnWidthsAtFirstWidth();
    now.updatedOnly = controls_.updatedOnlyAction->isChecked();
    now.sortColumn = controls_.pageGrid->sortColumn();
    now.sortDescending = now.sortColumn >= 0 && controls_.pageGrid->sortOrder() == Qt::DescendingOrder;
    now.hiddenColumns = controls_.pageGrid->hiddenColumns();
    return now;
}

std::optional<WindowSettings> WindowPlacement::toKeep() const
{
    // The window's section only once it has something to keep: a file from the Windows version stays
    // as it is until the user changes the window.
    WindowSettings now = current();
    if (settingsKept_ || differs(now))
        return now;
    return std::nullopt;
}

bool WindowPlacement::differs(const WindowSettings& now) const
{
    return now.maximized || now.updatedOnly || now.sortColumn >= 0 || !now.hiddenColumns.isEmpty() ||
           (now.size && *now.size != openedSize_) || now.columnWidths != controls_.pageGrid->fittedColumnWidths() ||
           (placedAt_ && now.position && *now.position != *placedAt_);
}

} // namespace koushin
