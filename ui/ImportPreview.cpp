/*
 * Plans the import once, shows the plan as a tree of tickable rows and returns the ticked pages
 * when the dialog is accepted. One index ties the parts together: plan_.pages[i], items_[i], the
 * row's kPageRole and the value in fetching_ mean the same page, so neither list may be reordered
 * or shortened after fillList(). The ticks live only in the tree, and a change to one is carried
 * on to the folder boxes and the counts. Fetched titles come in through onTitle(), which updates
 * the plan and the row together.
 */
#include "ui/ImportPreview.h"

#include "check/TitleFetch.h"
#include "pages/PageTable.h"

#include <QCheckBox>
#include <QDialogButtonBox>
#include <QHeaderView>
#include <QLabel>
#include <QPushButton>
#include <QTreeWidget>
#include <QVBoxLayout>

#include <functional>

namespace koushin {

namespace {

constexpr int kPageRole = Qt::UserRole;        // the page's index in the plan; -1 for a folder
constexpr int kPendingRole = Qt::UserRole + 1; // its title is being fetched

QString verdictText(const PlannedPage& page)
{
    switch (page.verdict) {
    case ImportVerdict::Add:
        return page.mended.isEmpty()
                   ? QStringLiteral("追加")
                   : QStringLiteral("追加 (直しました: %1)").arg(page.mended.join(QStringLiteral("、")));
    case ImportVerdict::OnList:
        return QStringLiteral("登録済み (%1 行目)").arg(page.listRow);
    case ImportVerdict::Repeated:
        return QStringLiteral("重複 (この中で 2 度目)");
    case ImportVerdict::NotWeb:
        return QStringLiteral("Webﾍﾟｰｼﾞではありません");
    case ImportVerdict::NoRoom:
        return QStringLiteral("%1 件を超えるため追加できません").arg(PageTable::kEntryRows);
    }
    // A verdict that no case names gets an empty text.
    return {};
}

} // namespace

ImportPreview::ImportPreview(const PageTable& table, const QList<CandidatePage>& candidates, const QString& source,
                             QWidget* parent)
    : QDialog(parent), plan_(PlanImport(table, candidates)), encoding_(table.encoding()), titles_(new TitleFetch(this))
{
    setWindowTitle(QStringLiteral("ﾎｰﾑﾍﾟｰｼﾞの取り込み"));
    resize(760, 480);
    auto* layout = new QVBoxLayout(this);
    sourceLabel = new QLabel(source, this);
    sourceLabel->setWordWrap(true);
    layout->addWidget(sourceLabel);

    pageList = new QTreeWidget(this);
    pageList->setAccessibleName(QStringLiteral("取り込むﾍﾟｰｼﾞ"));
    pageList->setHeaderLabels({QStringLiteral("ﾎｰﾑﾍﾟｰｼﾞﾀｲﾄﾙ"), QStringLiteral("URL"), QStringLiteral("状態")});
    pageList->setRootIsDecorated(false);
    pageList->setUniformRowHeights(true);
    pageList->header()->resizeSection(TitleColumn, 280);
    pageList->header()->resizeSection(AddressColumn, 280);
    layout->addWidget(pageList, 1);

    countsLabel = new QLabel(this);
    countsLabel->setWordWrap(true);
    layout->addWidget(countsLabel);
    foldersCheck = new QCheckBox(QStringLiteral("ﾌｫﾙﾀﾞ名をﾀｲﾄﾙの前に付ける"), this);
    layout->addWidget(foldersCheck);

    auto* buttons = new QDialogButtonBox(this);
    okButton = buttons->addButton(QStringLiteral("追加"), QDialogButtonBox::AcceptRole);
    cancelButton = buttons->addButton(QStringLiteral("ｷｬﾝｾﾙ"), QDialogButtonBox::RejectRole);
    okButton->setDefault(true);
    connect(buttons, &QDialogButtonBox::accepted, this, &QDialog::accept);
    connect(buttons, &QDialogButtonBox::rejected, this, &QDialog::reject);
    layout->addWidget(buttons);

    // Connected before fillList() starts the fetches, so that the slot is in place for the first
    // answer.
    connect(titles_, &TitleFetch::titleFetched, this, &ImportPreview::onTitle);
    fillList();
    showFolderStates();
    // Only fillList() knows whether there are folders. When hidden the box stays unticked, and
    // chosen() can read it all the same.
    foldersCheck->setVisible(!folderItems_.isEmpty());
    // Connected only after the list is filled: the handler walks items_ through showCounts(), and
    // filling would set it off for every text and tick.
    connect(pageList, &QTreeWidget::itemChanged, this, [this](QTreeWidgetItem* item, int column) {
        if (column != TitleColumn || settingFolder_)
            return;
        if (item->data(TitleColumn, kPageRole).toInt() < 0)
            setFolderPicked(item, item->checkState(TitleColumn));
        showFolderStates();
        showCounts();
    });
    showCounts();
    pageList->setFocus();
}

ImportPreview::~ImportPreview()
{
    // titles_ is a child object, deleted by the QObject base only after this class's own members
    // are gone, so the fetches are stopped while fetching_ and items_ still exist.
    titles_->cancelAll();
}

// Finds or makes the row of a folder path, making missing parents first by calling itself with the
// last name cut off: {"A", "B"} makes A, then B under it, stored as "A" and "A\nB". An empty path
// gives null, which callers take as the top level.
QTreeWidgetItem* ImportPreview::folderItem(const QStringList& folders)
{
    if (folders.isEmpty())
        return nullptr;
    const QString path = folders.join(u'\n');
    if (QTreeWidgetItem* found = folderItems_.value(path))
        return found;
    QTreeWidgetItem* parent = folderItem(folders.mid(0, folders.size() - 1));
    auto* item = parent ? new QTreeWidgetItem(parent) : new QTreeWidgetItem(pageList);
    item->setText(TitleColumn, folders.last());
    item->setData(TitleColumn, kPageRole, -1);
    item->setFlags(Qt::ItemIsEnabled | Qt::ItemIsUserCheckable);
    item->setExpanded(true);
    QFont bold = item->font(TitleColumn);
    bold.setBold(true);
    item->setFont(TitleColumn, bold);
    folderItems_.insert(path, item);
    // Branch marks are switched on with the first folder; a flat list goes without them.
    pageList->setRootIsDecorated(true);
    return item;
}

void ImportPreview::fillList()
{
    for (qsizetype i = 0; i < plan_.pages.size(); ++i) {
        const PlannedPage& planned = plan_.pages[i];
        QTreeWidgetItem* parent = folderItem(planned.page.folders);
        auto* item = parent ? new QTreeWidgetItem(parent) : new QTreeWidgetItem(pageList);
        item->setData(TitleColumn, kPageRole, int(i));
        item->setText(TitleColumn, planned.page.title);
        item->setText(AddressColumn, planned.page.address);
        item->setToolTip(AddressColumn, planned.page.address);
        item->setText(VerdictColumn, verdictText(planned));
        item->setToolTip(VerdictColumn, item->text(VerdictColumn));
        const bool adds = planned.verdict == ImportVerdict::Add;
        // Pages left out are shown greyed, their boxes empty, and a folder's box passes them over.
        item->setFlags(adds ? Qt::ItemIsEnabled | Qt::ItemIsUserCheckable | Qt::ItemIsSelectable : Qt::ItemFlags());
        item->setCheckState(TitleColumn, adds ? Qt::Checked : Qt::Unchecked);
        if (adds && planned.page.title.isEmpty()) {
            item->setData(TitleColumn, kPendingRole, true);
            // The placeholder goes into the row only. The plan's title stays empty, so chosen()
            // can't take this text for a title.
            item->setText(TitleColumn, QStringLiteral("(ﾀｲﾄﾙを取得しています…)"));
            fetching_.insert(titles_->fetch(planned.page.address), int(i));
        }
        items_ << item;
    }
}

bool ImportPreview::isPicked(qsizetype page) const
{
    return plan_.pages[page].verdict == ImportVerdict::Add && items_[page]->checkState(TitleColumn) == Qt::Checked;
}

// Passes a folder's tick down to the pages below it, at any depth. Subfolder boxes are not set
// here; the itemChanged handler calls showFolderStates() afterwards to work them out.
void ImportPreview::setFolderPicked(QTreeWidgetItem* folder, Qt::CheckState state)
{
    // A partial state doesn't say which pages are meant, so the ticks stay as they are.
    if (state == Qt::PartiallyChecked)
        return;
    // Keeps the itemChanged handler quiet, which would otherwise recount everything after each
    // page, with the folder only half done.
    settingFolder_ = true;
    // A std::function held by reference, because a lambda can't name itself to go down into
    // subfolders.
    std::function<void(QTreeWidgetItem*)> pick = [&](QTreeWidgetItem* parent) {
        for (int i = 0; i < parent->childCount(); ++i) {
            QTreeWidgetItem* child = parent->child(i);
            const int page = child->data(TitleColumn, kPageRole).toInt();
            if (page < 0)
                pick(child);
            else if (plan_.pages[page].verdict == ImportVerdict::Add)
                child->setCheckState(TitleColumn, state);
        }
    };
    pick(folder);
    settingFolder_ = false;
}

// Adds to both counters without resetting them, which lets the recursion sum up subfolders; the
// caller starts them at 0.
void ImportPreview::countBoxes(const QTreeWidgetItem* folder, int& boxes, int& ticked) const
{
    for (int i = 0; i < folder->childCount(); ++i) {
        const QTreeWidgetItem* child = folder->child(i);
        const int page = child->data(TitleColumn, kPageRole).toInt();
        if (page < 0) {
            countBoxes(child, boxes, ticked);
        } else if (plan_.pages[page].verdict == ImportVerdict::Add) {
            ++boxes;
            ticked += isPicked(page) ? 1 : 0;
        }
    }
}

void ImportPreview::showFolderStates()
{
    // A folder's box says whether its pages are all picked, some or none; without a page to pick it has none.
    settingFolder_ = true;
    // The hash gives folders in no fixed order, which does no harm: each count goes down to the
    // pages themselves and never reads a subfolder's box.
    for (QTreeWidgetItem* folder : std::as_const(folderItems_)) {
        int boxes = 0;
        int ticked = 0;
        countBoxes(folder, boxes, ticked);
        if (boxes == 0) {
            folder->setFlags(Qt::ItemFlags()); // nothing in it to pick
            folder->setCheckState(TitleColumn, Qt::Unchecked);
            continue;
        }
        // With three pages to pick and two ticked the box is partial; pages left out count for
        // neither number. settingFolder_ must be set here, or the handler would take this for a
        // user's tick and pass it down to the pages.
        folder->setCheckState(TitleColumn, ticked == 0       ? Qt::Unchecked
                                           : ticked == boxes ? Qt::Checked
                                                             : Qt::PartiallyChecked);
    }
    settingFolder_ = false;
}

int ImportPreview::titlesPending() const
{
    return int(fetching_.size());
}

void ImportPreview::onTitle(std::uint64_t id, const QString& title, const QString& failure)
{
    // An id that is not waiting in fetching_ is ignored, so a title is put in at most once for
    // each fetch.
    const auto found = fetching_.constFind(id);
    if (found == fetching_.cend())
        return;
    // The index is copied out first because erase() invalidates the iterator. Erasing before
    // showCounts() leaves this page out of the number still pending.
    const int i = *found;
    fetching_.erase(found);
    PlannedPage& planned = plan_.pages[i];
    QTreeWidgetItem* item = items_[i];
    item->setData(TitleColumn, kPendingRole, false);
    if (title.isEmpty()) {
        // Only the row shows the address; the plan's title stays empty and is left to TitleToAdd()
        // in chosen().
        item->setText(TitleColumn, planned.page.address);
        item->setToolTip(TitleColumn, QStringLiteral("ﾍﾟｰｼﾞのﾀｲﾄﾙを取得できなかったため、URLをﾀｲﾄﾙにします") +
                                          (failure.isEmpty() ? QString() : QStringLiteral(" (%1)").arg(failure)));
    } else {
        planned.page.title = MendTitle(title, encoding_, &planned.mended);
        item->setText(TitleColumn, planned.page.title);
        // MendTitle() was handed the page's mended list, which this text is built from, so it is
        // drawn again.
        item->setText(VerdictColumn, verdictText(planned));
    }
    showCounts();
    Q_EMIT titleArrived(i);
}

void ImportPreview::showCounts()
{
    int picked = 0;
    for (qsizetype i = 0; i < items_.size(); ++i) {
        if (isPicked(i))
            ++picked;
    }
    QStringList parts;
    parts << QStringLiteral("追加するﾍﾟｰｼﾞ %1 件 (全 %2 件)").arg(picked).arg(plan_.pages.size());
    const std::pair<ImportVerdict, QString> leftOut[] = {
        {ImportVerdict::OnList, QStringLiteral("登録済み %1 件")},
        {ImportVerdict::Repeated, QStringLiteral("重複 %1 件")},
        {ImportVerdict::NotWeb, QStringLiteral("Webﾍﾟｰｼﾞでないもの %1 件")},
        {ImportVerdict::NoRoom, QStringLiteral("%2 件を超える %1 件")},
    };
    for (const auto& [verdict, text] : leftOut) {
        // arg() fills the lowest numbered marker first, so n goes to %1 even though %2 stands
        // earlier in the NoRoom text. Verdicts with a count of 0 are not mentioned.
        if (const int n = plan_.count(verdict))
            parts << (verdict == ImportVerdict::NoRoom ? text.arg(n).arg(PageTable::kEntryRows) : text.arg(n));
    }
    // Counts the mended pages that can be added, whether they are ticked or not.
    const int mended = int(std::count_if(plan_.pages.cbegin(), plan_.pages.cend(), [](const PlannedPage& p) {
        return p.verdict == ImportVerdict::Add && !p.mended.isEmpty();
    }));
    if (mended > 0)
        parts << QStringLiteral("ﾘｽﾄﾌｧｲﾙに書けるよう直したもの %1 件").arg(mended);
    QString text = parts.join(QStringLiteral("、"));
    if (const int pending = titlesPending())
        text += QStringLiteral("\nﾀｲﾄﾙを取得しています (残り %1 件)。取得できなかったﾍﾟｰｼﾞはURLをﾀｲﾄﾙにします")
                    .arg(pending);
    countsLabel->setText(text);
    // Pending titles don't hold back the button; one ticked page is enough.
    okButton->setEnabled(picked > 0);
}

// Goes by the plan's order, not the tree's, and works on copies, so calling it changes nothing in
// the dialog.
QList<CandidatePage> ImportPreview::chosen() const
{
    QList<CandidatePage> pages;
    for (qsizetype i = 0; i < items_.size(); ++i) {
        if (!isPicked(i))
            continue;
        CandidatePage page = plan_.pages[i].page;
        // Mended at this point too, as the title to add is put together only now and may differ
        // from the one onTitle() mended.
        page.title = MendTitle(TitleToAdd(page, foldersCheck->isChecked()), encoding_);
        pages << page;
    }
    return pages;
}

std::optional<QList<CandidatePage>> PreviewPages(const PageTable& table, const QList<CandidatePage>& candidates,
                                                 const QString& source, QWidget* parent)
{
    // The dialog lives only for this call, so returning also cancels the fetches still running;
    // the pages are copied out before that.
    ImportPreview preview(table, candidates, source, parent);
    if (preview.exec() != QDialog::Accepted)
        return std::nullopt;
    QList<CandidatePage> pages = preview.chosen();
    if (pages.isEmpty())
        return std::nullopt;
    return pages;
}

} // namespace koushin
