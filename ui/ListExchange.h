#pragma once

#include "app/ProgramFiles.h"
#include "core/Messages.h"
#include "exchange/CandidatePage.h"

#include <QList>
#include <QObject>
#include <QString>

#include <functional>
#include <optional>

class QWidget;

namespace koushin {

class PageTable;

// The list in and out from the window's ﾌｧｲﾙ menu: pages taken in from a browser's bookmarks, an
// OPML or a text of addresses through the preview, and the list written out in those forms. Pages
// from anywhere else (a drag, a paste) come in through offerPages, the same way.
class ListExchange : public QObject {
    Q_OBJECT

public:
    ListExchange(QWidget& window, Messages& messages, PageTable& table, const ProgramFiles& files);

    // ﾌｧｲﾙ → 取り込み: a file chosen in a dialog, read, previewed, and the pages picked added.
    void importFile();
    void importFrom(const QString& path);
    // Shows the preview for pages from any source (`source` says which, above them), and adds those
    // the user picks. Nothing changes when the user cancels.
    void offerPages(const QList<CandidatePage>& pages, const QString& source);
    // ﾌｧｲﾙ → 書き出し: the list written to a file chosen in a dialog, in the form its name ends in.
    void exportList();
    void exportTo(const QString& path);

    // What adds the picked pages to the list: AddPages unless replaced (by an undoable step, say). It
    // returns the first row they took and throws Error, changing nothing, when they cannot be added.
    using PagesAdder = std::function<int(PageTable& table, const QList<CandidatePage>& pages)>;
    void setPagesAdder(PagesAdder adder) { addPages_ = std::move(adder); }

    // The next file dialog is answered with this instead of showing itself (nothing: cancelled).
    void setNextFile(std::optional<QString> answer) { nextFile_ = std::move(answer), answered_ = true; }

Q_SIGNALS:
    // Pages were added to the list: the first of them is at `firstRow`.
    void pagesAdded(int firstRow, int count);

private:
    std::optional<QString> chooseFile(bool save);

    QWidget& window_;
    Messages& messages_;
    PageTable& table_;
    const ProgramFiles& files_;
    PagesAdder addPages_;
    std::optional<QString> nextFile_;
    bool answered_ = false;
    QString lastFile_; // the dialogs start where the last one ended
};

} // namespace koushin
