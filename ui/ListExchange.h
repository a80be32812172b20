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
// OPML or a text of addresses, and the list written out in those forms.
class ListExchange : public QObject {
    Q_OBJECT

public:
    // What shows the pages read for the user to pick and adds those picked, as a drop or a paste
    // does: `source` says where they came from.
    using PagesOffer = std::function<void(const QList<CandidatePage>& pages, const QString& source)>;

    ListExchange(QWidget& window, Messages& messages, PageTable& table, const ProgramFiles& files, PagesOffer offer);

    // ﾌｧｲﾙ → 取り込み: a file chosen in a dialog, read, and its pages offered.
    void importFile();
    void importFrom(const QString& path);
    // ﾌｧｲﾙ → 書き出し: the list written to a file chosen in a dialog, in the form its name ends in.
    void exportList();
    void exportTo(const QString& path);

    // The next file dialog is answered with this instead of showing itself (nothing: cancelled).
    void setNextFile(std::optional<QString> answer) { nextFile_ = std::move(answer), answered_ = true; }

private:
    std::optional<QString> chooseFile(bool save);

    QWidget& window_;
    Messages& messages_;
    PageTable& table_;
    const ProgramFiles& files_;
    PagesOffer offer_;
    std::optional<QString> nextFile_;
    bool answered_ = false;
    QString lastFile_; // the dialogs start where the last one ended
};

} // namespace koushin
