/*
 * Lets a test reach a control inside a running window without the window class exposing it. Each
 * accessor reduces its argument to a plain widget reference with windowOf, then has namedPart
 * search the object tree below it for a matching type and name. The accessor's own name doubles as
 * the object name, so renaming an object in the window still compiles here and only shows up as a
 * null pointer at run time. Nothing is cached: each call searches again, and the pointer stays
 * owned by the object tree, so it must not be deleted or used after the window is gone.
 */
#pragma once

// The main window's controls, found by their object names.

#include "ui/ChangesView.h"
#include "ui/PageDialog.h"
#include "ui/PageGrid.h"

#include <QAction>
#include <QCheckBox>
#include <QFrame>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QProgressBar>
#include <QPushButton>
#include <QToolButton>
#include <QWidget>

#include <memory>

namespace koushin::test {

// Takes a window held by value or by reference, of any class derived from QWidget. As a plain
// function in a header it needs inline, or two test sources including it would clash at link time;
// the templates below do not.
inline const QWidget& windowOf(const QWidget& window)
{
    return window;
}
// Lets a test pass its owning pointer as it is, such as the fixture's form. The pointer is only
// borrowed, and a raw pointer matches neither overload, so it does not compile.
template <typename W>
const QWidget& windowOf(const std::unique_ptr<W>& window)
{
    // The pointer must already hold a window: an empty one is dereferenced here, before any search
    // could return null.
    return *window;
}

// The window's control named `name`; nullptr when it has none (the changes window before it is first shown).
template <typename T>
T* namedPart(const QWidget& window, const char* name)
{
    // The search goes through all levels of children and needs both the whole name and the type to
    // match, so a control of another class under the right name also gives null. It is a const
    // call that still returns a modifiable object, which is why the accessors can take the window
    // as const.
    return window.findChild<T*>(QLatin1StringView(name));
}

template <typename W>
QMenu* fileMenu(const W& window)
{
    // With a std::unique_ptr<MainWindow>, W is the pointer type, windowOf yields the window
    // itself, and the search runs as findChild<QMenu*> for "fileMenu".
    return namedPart<QMenu>(windowOf(window), "fileMenu");
}

template <typename W>
QMenu* viewMenu(const W& window)
{
    return namedPart<QMenu>(windowOf(window), "viewMenu");
}

template <typename W>
QAction* updatedOnlyAction(const W& window)
{
    return namedPart<QAction>(windowOf(window), "updatedOnlyAction");
}

template <typename W>
QAction* openUpdatedAction(const W& window)
{
    return namedPart<QAction>(windowOf(window), "openUpdatedAction");
}

template <typename W>
QAction* findAction(const W& window)
{
    return namedPart<QAction>(windowOf(window), "findAction");
}

// Differs from changeAction by one letter; names are compared whole, so neither lookup can return
// the other's object.
template <typename W>
QAction* changesAction(const W& window)
{
    return namedPart<QAction>(windowOf(window), "changesAction");
}

template <typename W>
QAction* failureAction(const W& window)
{
    return namedPart<QAction>(windowOf(window), "failureAction");
}

template <typename W>
QAction* registerAction(const W& window)
{
    return namedPart<QAction>(windowOf(window), "registerAction");
}

template <typename W>
QAction* changeAction(const W& window)
{
    return namedPart<QAction>(windowOf(window), "changeAction");
}

template <typename W>
QAction* deleteAction(const W& window)
{
    return namedPart<QAction>(windowOf(window), "deleteAction");
}

template <typename W>
QAction* checkAction(const W& window)
{
    return namedPart<QAction>(windowOf(window), "checkAction");
}

template <typename W>
QAction* keepGoingAction(const W& window)
{
    return namedPart<QAction>(windowOf(window), "keepGoingAction");
}

template <typename W>
QAction* quitAction(const W& window)
{
    return namedPart<QAction>(windowOf(window), "quitAction");
}

template <typename W>
QMenu* helpMenu(const W& window)
{
    return namedPart<QMenu>(windowOf(window), "helpMenu");
}

template <typename W>
QAction* aboutAction(const W& window)
{
    return namedPart<QAction>(windowOf(window), "aboutAction");
}

template <typename W>
QFrame* toolBarPanel(const W& window)
{
    return namedPart<QFrame>(windowOf(window), "toolBarPanel");
}

template <typename W>
QFrame* gridPanel(const W& window)
{
    return namedPart<QFrame>(windowOf(window), "gridPanel");
}

template <typename W>
QFrame* reportPanel(const W& window)
{
    return namedPart<QFrame>(windowOf(window), "reportPanel");
}

template <typename W>
QToolButton* registerButton(const W& window)
{
    return namedPart<QToolButton>(windowOf(window), "registerButton");
}

template <typename W>
QToolButton* changeButton(const W& window)
{
    return namedPart<QToolButton>(windowOf(window), "changeButton");
}

template <typename W>
QToolButton* deleteButton(const W& window)
{
    return namedPart<QToolButton>(windowOf(window), "deleteButton");
}

template <typename W>
QToolButton* checkButton(const W& window)
{
    return namedPart<QToolButton>(windowOf(window), "checkButton");
}

template <typename W>
QLabel* headingLabel(const W& window)
{
    return namedPart<QLabel>(windowOf(window), "headingLabel");
}

template <typename W>
PageGrid* pageGrid(const W& window)
{
    return namedPart<PageGrid>(windowOf(window), "pageGrid");
}

// Asked for as a bare QWidget, so any widget class with this name matches. Hidden widgets are
// found too: a non-null result does not mean the bar is showing.
template <typename W>
QWidget* findBar(const W& window)
{
    return namedPart<QWidget>(windowOf(window), "findBar");
}

template <typename W>
QLineEdit* findEdit(const W& window)
{
    return namedPart<QLineEdit>(windowOf(window), "findEdit");
}

template <typename W>
QLabel* findCountLabel(const W& window)
{
    return namedPart<QLabel>(windowOf(window), "findCountLabel");
}

template <typename W>
QToolButton* findCloseButton(const W& window)
{
    return namedPart<QToolButton>(windowOf(window), "findCloseButton");
}

template <typename W>
QCheckBox* reportCheckBox(const W& window)
{
    return namedPart<QCheckBox>(windowOf(window), "reportCheckBox");
}

template <typename W>
QLabel* reportPathLabel(const W& window)
{
    return namedPart<QLabel>(windowOf(window), "reportPathLabel");
}

template <typename W>
QLineEdit* reportPathEdit(const W& window)
{
    return namedPart<QLineEdit>(windowOf(window), "reportPathEdit");
}

template <typename W>
QPushButton* browseButton(const W& window)
{
    return namedPart<QPushButton>(windowOf(window), "browseButton");
}

template <typename W>
QLabel* statusLabel(const W& window)
{
    return namedPart<QLabel>(windowOf(window), "statusLabel");
}

template <typename W>
QProgressBar* progressBar(const W& window)
{
    return namedPart<QProgressBar>(windowOf(window), "progressBar");
}

template <typename W>
QPushButton* stopButton(const W& window)
{
    return namedPart<QPushButton>(windowOf(window), "stopButton");
}

template <typename W>
QAction* stopAction(const W& window)
{
    return namedPart<QAction>(windowOf(window), "stopAction");
}

template <typename W>
QMenu* rowMenu(const W& window)
{
    return namedPart<QMenu>(windowOf(window), "rowMenu");
}

// Searched from the window, not from rowMenu, so it is found wherever in the window's object tree
// its parent sits.
template <typename W>
QAction* rowRegisterAction(const W& window)
{
    return namedPart<QAction>(windowOf(window), "rowRegisterAction");
}

template <typename W>
QAction* rowChangeAction(const W& window)
{
    return namedPart<QAction>(windowOf(window), "rowChangeAction");
}

template <typename W>
QAction* rowDeleteAction(const W& window)
{
    return namedPart<QAction>(windowOf(window), "rowDeleteAction");
}

template <typename W>
QAction* rowOpenAction(const W& window)
{
    return namedPart<QAction>(windowOf(window), "rowOpenAction");
}

template <typename W>
QAction* rowCopyAction(const W& window)
{
    return namedPart<QAction>(windowOf(window), "rowCopyAction");
}

template <typename W>
QAction* rowChangesAction(const W& window)
{
    return namedPart<QAction>(windowOf(window), "rowChangesAction");
}

template <typename W>
QAction* rowFailureAction(const W& window)
{
    return namedPart<QAction>(windowOf(window), "rowFailureAction");
}

// A dialog is a window of its own on screen but is found here as a descendant object of the main
// window, even while hidden. WindowFixture::whileDialogRuns depends on that, as it looks the
// dialog up to schedule its timer.
template <typename W>
PageDialog* pageDialog(const W& window)
{
    return namedPart<PageDialog>(windowOf(window), "pageDialog");
}

template <typename W>
ChangesView* changesView(const W& window)
{
    // Since the result can change from null to an object during a test, call this again after the
    // view is opened instead of keeping an earlier result.
    return namedPart<ChangesView>(windowOf(window), "changesView");
}

} // namespace koushin::test
