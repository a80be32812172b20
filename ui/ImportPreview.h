#pragma once

#include "exchange/CandidatePage.h"
#include "exchange/ImportPlan.h"

#include <QDialog>
#include <QHash>
#include <QList>

#include <cstdint>
#include <optional>

class QCheckBox;
class QLabel;
class QPushButton;
class QTreeWidget;
class QTreeWidgetItem;

namespace koushin {

class PageTable;
class TitleFetch;

// The look before pages offered to the list are added, whatever they came from (a file, a drag, a
// paste): each page with its title and address, in its folders; the ones the list has already,
// repeated ones, the ones that are no web pages and the ones beyond the list's rows marked and left
// out, with their counts; what had to be mended for the list file said. The user picks the pages
// (a folder at once) and confirms. Pages without a title get their own, fetched in the background;
// one not in by OK takes its address. Nothing changes in the list here: the caller adds chosen().
class ImportPreview : public QDialog {
    Q_OBJECT

public:
    // `source` says where the pages came from, above them ("ﾌｧｲﾙ /home/you/bookmarks.html").
    ImportPreview(const PageTable& table, const QList<CandidatePage>& candidates, const QString& source,
                  QWidget* parent = nullptr);
    ~ImportPreview() override;

    // The pages picked, as AddPages takes them, titles filled in (with their folders, when asked).
    QList<CandidatePage> chosen() const;
    const ImportPlan& plan() const { return plan_; }
    // The background fetch of the titles (tests trust their own authority through its client).
    TitleFetch& titles() { return *titles_; }
    // How many titles are still being fetched.
    int titlesPending() const;

    // The controls, public so that tests can drive them.
    QLabel* sourceLabel = nullptr;
    QLabel* countsLabel = nullptr;
    QTreeWidget* pageList = nullptr;
    QCheckBox* foldersCheck = nullptr; // the folders' names before the titles
    QPushButton* okButton = nullptr;
    QPushButton* cancelButton = nullptr;

    // The columns of pageList.
    enum Column { TitleColumn = 0, AddressColumn = 1, VerdictColumn = 2 };

Q_SIGNALS:
    // A fetched title has been put in its row (for tests and for assistive tools).
    void titleArrived(int page);

private:
    void fillList();
    QTreeWidgetItem* folderItem(const QStringList& folders);
    void showCounts();
    bool isPicked(qsizetype page) const;
    void setFolderPicked(QTreeWidgetItem* folder, Qt::CheckState state);
    void showFolderStates();
    // The pages in `folder` and in its folders that can be picked, and how many of them are.
    void countBoxes(const QTreeWidgetItem* folder, int& boxes, int& ticked) const;
    void onTitle(std::uint64_t id, const QString& title, const QString& failure);

    ImportPlan plan_;
    FileEncoding encoding_;
    QList<QTreeWidgetItem*> items_;                // each planned page's row
    QHash<QString, QTreeWidgetItem*> folderItems_; // by the folders' path
    QHash<std::uint64_t, int> fetching_;           // title fetches by page
    TitleFetch* titles_ = nullptr;
    bool settingFolder_ = false;
};

// Shows the preview for `candidates` and returns the pages the user picked, or nothing when the user
// cancelled or picked none. The list is not changed: the caller adds them (AddPages).
std::optional<QList<CandidatePage>> PreviewPages(const PageTable& table, const QList<CandidatePage>& candidates,
                                                 const QString& source, QWidget* parent);

} // namespace koushin
