#pragma once

class QAction;
class QCheckBox;
class QFrame;
class QLabel;
class QLineEdit;
class QMenu;
class QPushButton;
class QToolButton;
class QWidget;

namespace koushin {

class PageGrid;

// The main window's controls, which the window makes and each of its parts works with. Every one
// carries its member's name as its object name: what tests find it by.
struct MainWindowControls {
    QMenu* fileMenu = nullptr;
    QMenu* editMenu = nullptr;
    QAction* undoAction = nullptr;  // Ctrl+Z
    QAction* redoAction = nullptr;  // Ctrl+Shift+Z
    QAction* pasteAction = nullptr; // Ctrl+V on the grid: the addresses on the clipboard added
    QMenu* viewMenu = nullptr;
    QAction* updatedOnlyAction = nullptr;
    QAction* openUpdatedAction = nullptr;
    QAction* findAction = nullptr;    // Ctrl+F
    QAction* changesAction = nullptr; // Ctrl+D: what changed in the selected row's page
    QAction* failureAction = nullptr; // why the selected row's page failed, when it did
    QAction* registerAction = nullptr;
    QAction* changeAction = nullptr;
    QAction* deleteAction = nullptr;
    QAction* importAction = nullptr; // pages from a bookmarks file, an OPML or a text, through the preview
    QAction* exportAction = nullptr;
    QAction* checkAction = nullptr;
    QAction* keepGoingAction = nullptr; // checkable: a check passes over the pages it cannot fetch
    QAction* quitAction = nullptr;
    QMenu* helpMenu = nullptr;
    QAction* aboutAction = nullptr;
    QFrame* toolBarPanel = nullptr;
    QFrame* gridPanel = nullptr;
    QFrame* reportPanel = nullptr;
    QToolButton* registerButton = nullptr;
    QToolButton* changeButton = nullptr;
    QToolButton* deleteButton = nullptr;
    QToolButton* checkButton = nullptr;
    QLabel* headingLabel = nullptr;
    PageGrid* pageGrid = nullptr;
    // Under the grid while a find is open: the grid shows only the pages its field's text is in.
    QWidget* findBar = nullptr;
    QLineEdit* findEdit = nullptr;
    QLabel* findCountLabel = nullptr;
    QToolButton* findCloseButton = nullptr;
    QCheckBox* reportCheckBox = nullptr;
    QLabel* reportPathLabel = nullptr;
    QLineEdit* reportPathEdit = nullptr;
    QPushButton* browseButton = nullptr;
    // The grid's right-click menu; its commands act on the row clicked.
    QMenu* rowMenu = nullptr;
    QAction* rowRegisterAction = nullptr;
    QAction* rowChangeAction = nullptr;
    QAction* rowDeleteAction = nullptr;
    QAction* rowOpenAction = nullptr;
    QAction* rowCopyAction = nullptr;
    QAction* rowChangesAction = nullptr;
    QAction* rowFailureAction = nullptr; // why the row's page failed, when it did
};

} // namespace koushin
