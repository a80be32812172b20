// The main window's size and place: its layout at any size, the screen it opens on, and what the
// settings file keeps of it.

#include "ui/MainWindow.h"

#include "ui/PageGrid.h"
#include "ui/ScreenFit.h"
#include "ui/StyleFit.h"

#include <QCheckBox>
#include <QFrame>
#include <QGuiApplication>
#include <QLabel>
#include <QLineEdit>
#include <QMenuBar>
#include <QPushButton>
#include <QScreen>
#include <QStatusBar>
#include <QTimer>

#include <algorithm>

namespace koushin {

namespace {

// The first size's client area and the parts of it that stay fixed.
constexpr int kFirstWidth = 605;
constexpr int kToolBarHeight = 49;
constexpr int kBottomPanelTop = 410;
constexpr int kBottomPanelHeight = 77;

// Wayland lets no program place its own windows (nor tell where they are).
bool DesktopLetsProgramsPlaceWindows()
{
    return !QGuiApplication::platformName().startsWith(QStringLiteral("wayland"));
}

} // namespace

void MainWindow::fitToFont()
{
    if (reportPanel == nullptr)
        return; // the window's own font is set before its controls exist
    // Each row of controls keeps its original centre line while it fits the panel.
    BottomRows rows;
    rows.checkHeight = CheckBoxHeight(*reportCheckBox, 17);
    rows.checkTop = std::max(2, 12 - (rows.checkHeight - 17) / 2);
    rows.lineHeight = std::max(FieldHeight(*reportPathEdit, 20), ButtonHeight(*browseButton, 20));
    rows.lineTop = std::max(40 - (rows.lineHeight - 20) / 2, rows.checkTop + rows.checkHeight + 2);
    reportPathLabel->adjustSize();
    const int labelHeight = LabelHeight(*reportPathLabel, reportPathLabel->sizeHint().height());
    rows.labelTop =
        labelHeight <= rows.lineHeight ? rows.lineTop + 1 : rows.lineTop - (labelHeight - rows.lineHeight) / 2;
    // The panel grows only when the path row would reach its frame.
    rows.panelHeight = std::max(kBottomPanelHeight, rows.lineTop + rows.lineHeight + 4);
    bottom_ = rows;

    firstClientSize_ = QSize(kFirstWidth, kBottomPanelTop + rows.panelHeight);
    applyMinimumSizes();
    if (!placed_) {
        centralWidget()->resize(firstClientSize_);
        resize(minimumSize());
        openedSize_ = size();
    }
    layOut();
}

void MainWindow::applyMinimumSizes()
{
    // The status bar sizes itself for its font only once its layout request is served: served now.
    QEvent layoutRequest(QEvent::LayoutRequest);
    QCoreApplication::sendEvent(statusBar(), &layoutRequest);
    const int aroundClient = menuBar()->sizeHint().height() + statusBar()->sizeHint().height();
    QSize client = firstClientSize_;
    if (screenRoom_.isValid())
        client = client.boundedTo(QSize(screenRoom_.width(), screenRoom_.height() - aroundClient));
    centralWidget()->setMinimumSize(client);
    setMinimumSize(client + QSize(0, aroundClient));
}

void MainWindow::layOut()
{
    QWidget* client = centralWidget();
    if (client == nullptr || reportPanel == nullptr)
        return;
    const int width = client->width();
    const int wider = width - kFirstWidth;
    const int bottomTop = std::max(kToolBarHeight, client->height() - bottom_.panelHeight);
    toolBarPanel->setGeometry(0, 0, width, kToolBarHeight);
    gridPanel->setGeometry(0, kToolBarHeight, width, bottomTop - kToolBarHeight);
    reportPanel->setGeometry(0, bottomTop, width, bottom_.panelHeight);

    layOutGridPanel(width);

    // The path field takes the width, the browse button stays at the right edge.
    const int pathWidth = std::max(321 + wider, 40);
    reportCheckBox->setGeometry(16, bottom_.checkTop, 169, bottom_.checkHeight);
    reportPathEdit->setGeometry(216, bottom_.lineTop, pathWidth, bottom_.lineHeight);
    browseButton->setGeometry(216 + pathWidth + 15, bottom_.lineTop, 41, bottom_.lineHeight);
    reportPathLabel->move(16, bottom_.labelTop);
}

bool MainWindow::eventFilter(QObject* watched, QEvent* event)
{
    if (watched == centralWidget() && event->type() == QEvent::Resize)
        layOut();
    return QMainWindow::eventFilter(watched, event);
}

void MainWindow::changeEvent(QEvent* event)
{
    QMainWindow::changeEvent(event);
    if (event->type() == QEvent::FontChange || event->type() == QEvent::StyleChange)
        fitToFont();
    if (event->type() == QEvent::WindowStateChange)
        saveWindowSoon();
}

void MainWindow::resizeEvent(QResizeEvent* event)
{
    QMainWindow::resizeEvent(event);
    saveWindowSoon();
}

void MainWindow::moveEvent(QMoveEvent* event)
{
    QMainWindow::moveEvent(event);
    saveWindowSoon();
}

void MainWindow::saveWindowSoon()
{
    // Only once shown (the save timer is set up by then), and never for a window left as it opened.
    if (!placed_ || saveTimer_.isActive() || !(windowSettingsKept_ || windowChanged(windowSettings())))
        return;
    saveTimer_.start();
}

bool MainWindow::event(QEvent* event)
{
    // The first activation comes after the desktop has placed the window: a later place is the user's.
    if (event->type() == QEvent::WindowActivate && !placedAt_ && placed_)
        placedAt_ = geometry().topLeft();
    // After the activation, not within it: the box is a window of its own.
    if (event->type() == QEvent::WindowActivate)
        QTimer::singleShot(0, this, &MainWindow::tellUntoldCheck);
    return QMainWindow::event(event);
}

void MainWindow::showEvent(QShowEvent* event)
{
    if (!placed_) {
        placeOnScreen();
        // The desktop's frame is known once the window is up: if it is larger than was allowed
        // for, the window is fitted again.
        QTimer::singleShot(0, this, [this] {
            if (frameGeometry() != geometry() && screen() != nullptr &&
                !screen()->availableGeometry().contains(frameGeometry()))
                fitIntoScreen(*screen(), false);
        });
    }
    QMainWindow::showEvent(event);
}

void MainWindow::placeOnScreen()
{
    placed_ = true;
    QScreen* screen = positionRestored_ ? QGuiApplication::screenAt(geometry().center()) : nullptr;
    const bool keepPlace = screen != nullptr; // a place on a screen that is still there
    if (screen == nullptr)
        screen = this->screen();
    if (screen != nullptr)
        fitIntoScreen(*screen, !keepPlace);
}

void MainWindow::fitIntoScreen(QScreen& screen, bool centre)
{
    const QRect area = screen.availableGeometry();
    // Before the first show the desktop's frame is not known: room for a usual title bar and border.
    QMargins frame(4, 30, 4, 4);
    if (frameGeometry() != geometry())
        frame = QMargins(geometry().left() - frameGeometry().left(), geometry().top() - frameGeometry().top(),
                         frameGeometry().right() - geometry().right(), frameGeometry().bottom() - geometry().bottom());
    else if (QGuiApplication::platformName() != QStringLiteral("xcb"))
        frame = QMargins();
    screenRoom_ = area.size().shrunkBy(frame);
    applyMinimumSizes();

    QRect outer = geometry().marginsAdded(frame);
    if (centre)
        outer.moveCenter(area.center());
    setGeometry(FittedIntoArea(outer, area).marginsRemoved(frame));
    openedSize_ = size();
}

void MainWindow::applyWindowSettings(const WindowSettings& settings)
{
    windowSettingsKept_ = true;
    if (settings.size)
        resize(settings.size->expandedTo(minimumSize()));
    if (settings.position && DesktopLetsProgramsPlaceWindows()) {
        setGeometry(QRect(*settings.position, size()));
        positionRestored_ = true;
    }
    if (!settings.columnWidths.isEmpty())
        pageGrid->setColumnWidthsAtFirstWidth(settings.columnWidths);
    if (settings.maximized)
        setWindowState(windowState() | Qt::WindowMaximized);
    setUpdatedOnly(settings.updatedOnly);
}

WindowSettings MainWindow::windowSettings() const
{
    WindowSettings now;
    const QRect normal = (isMaximized() || isFullScreen()) ? normalGeometry() : geometry();
    if (placed_ && DesktopLetsProgramsPlaceWindows())
        now.position = normal.topLeft();
    now.size = normal.size();
    now.maximized = isMaximized();
    now.columnWidths = pageGrid->columnWidthsAtFirstWidth();
    now.updatedOnly = updatedOnlyAction->isChecked();
    return now;
}

bool MainWindow::windowChanged(const WindowSettings& now) const
{
    return now.maximized || now.updatedOnly || (now.size && *now.size != openedSize_) ||
           now.columnWidths != pageGrid->fittedColumnWidths() ||
           (placedAt_ && now.position && *now.position != *placedAt_);
}

} // namespace koushin
