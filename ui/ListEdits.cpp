#include "ui/ListEdits.h"

#include <QUndoCommand>

#include <algorithm>

namespace koushin {

namespace {

// As many steps as anyone undoes; each holds a few rows' texts.
constexpr int kUndoSteps = 100;

QString titledRow(const PageTable& table, int row, const QString& verb)
{
    return QStringLiteral("%1 行目「%2」の%3").arg(row).arg(table.Cell(PageTable::Title, row), verb);
}

} // namespace

// One step on the stack. The first redo, which QUndoStack::push makes, finds the step done already:
// the edit is made before the push, so that a refusal leaves nothing on the stack.
class ListStep : public QUndoCommand {
public:
    explicit ListStep(ListEdits& edits) : edits_(edits) {}

    void redo() final
    {
        if (!done_) {
            done_ = true;
            return;
        }
        doAgain();
    }
    void undo() final { undoIt(); }
    // Where the last undo or redo acted.
    const QList<int>& rows() const { return rows_; }

protected:
    virtual void doAgain() = 0;
    virtual void undoIt() = 0;

    PageTable& table() { return edits_.table_; }
    void removed(const QList<int>& rows) { Q_EMIT edits_.entriesRemoved(rows); }
    void putBack(const QList<int>& rows) { Q_EMIT edits_.entriesPutBack(rows); }

    QList<int> rows_;

private:
    ListEdits& edits_;
    bool done_ = false;
};

namespace {

// New pages after the last entry, one row each.
class AddStep : public ListStep {
public:
    AddStep(ListEdits& edits, QList<PageTexts> pages, QList<int> rows) : ListStep(edits), pages_(std::move(pages))
    {
        rows_ = std::move(rows);
    }

protected:
    void doAgain() override
    {
        for (const PageTexts& page : pages_)
            table().AddEntry(page.title, page.url, page.updateUrl);
    }
    void undoIt() override
    {
        std::for_each(rows_.rbegin(), rows_.rend(), [this](int row) { table().RemoveEntry(row); });
        removed(rows_);
    }

private:
    QList<PageTexts> pages_;
};

// A page's title and addresses; its mark and time are the check's.
class ChangeStep : public ListStep {
public:
    ChangeStep(ListEdits& edits, int row, PageTexts before, PageTexts after)
        : ListStep(edits), before_(std::move(before)), after_(std::move(after))
    {
        rows_ = {row};
    }

protected:
    void doAgain() override { set(after_); }
    void undoIt() override { set(before_); }

private:
    // As the texts were once in the table: no refusal to fear.
    void set(const PageTexts& texts)
    {
        const int row = rows_.first();
        table().SetCell(PageTable::Title, row, texts.title);
        table().SetCell(PageTable::Url, row, texts.url);
        table().SetCell(PageTable::UpdateUrl, row, texts.updateUrl);
    }

    PageTexts before_, after_;
};

// Pages taken out, given back with their marks and times where they stood.
class DeleteStep : public ListStep {
public:
    DeleteStep(ListEdits& edits, QList<int> rows, QList<PageTable::Row> cells)
        : ListStep(edits), cells_(std::move(cells))
    {
        rows_ = std::move(rows);
    }
    // From the bottom up, so that the rows still to go keep their numbers.
    void removeAll()
    {
        std::for_each(rows_.rbegin(), rows_.rend(), [this](int row) { table().RemoveEntry(row); });
        removed(rows_);
    }

protected:
    void doAgain() override { removeAll(); }
    void undoIt() override
    {
        // From the top down: each row goes back once those above it are back.
        for (qsizetype i = 0; i < rows_.size(); ++i)
            table().InsertEntry(rows_[i], cells_[i]);
        putBack(rows_);
    }

private:
    QList<PageTable::Row> cells_;
};

} // namespace

ListEdits::ListEdits(PageTable& table, QObject* parent) : QObject(parent), table_(table)
{
    stack_.setUndoLimit(kUndoSteps);
    connect(&stack_, &QUndoStack::canUndoChanged, this, &ListEdits::canUndoChanged);
    connect(&stack_, &QUndoStack::canRedoChanged, this, &ListEdits::canRedoChanged);
}

QList<int> ListEdits::addPages(const QList<PageTexts>& pages, const QString& verb)
{
    if (pages.isEmpty())
        return {};
    QList<int> rows;
    try {
        for (const PageTexts& page : pages)
            rows << table_.AddEntry(page.title, page.url, page.updateUrl);
    } catch (...) {
        // All or nothing: the pages already in go out again.
        std::for_each(rows.rbegin(), rows.rend(), [this](int row) { table_.RemoveEntry(row); });
        throw;
    }
    auto* step = new AddStep(*this, pages, rows);
    step->setText(rows.size() == 1 ? titledRow(table_, rows.first(), verb)
                                   : QStringLiteral("%1 件の%2").arg(rows.size()).arg(verb));
    stack_.push(step);
    return rows;
}

void ListEdits::changePage(int row, const PageTexts& texts)
{
    const PageTexts before{table_.Cell(PageTable::Title, row), table_.Cell(PageTable::Url, row),
                           table_.Cell(PageTable::UpdateUrl, row)};
    table_.ReplaceEntry(row, texts.title, texts.url, texts.updateUrl);
    auto* step = new ChangeStep(*this, row, before, texts);
    // Named by the title it had: the one the user last saw.
    step->setText(QStringLiteral("%1 行目「%2」の修正").arg(row).arg(before.title));
    stack_.push(step);
}

void ListEdits::deletePages(QList<int> rows)
{
    std::sort(rows.begin(), rows.end());
    rows.erase(std::unique(rows.begin(), rows.end()), rows.end());
    rows.removeIf([this](int row) {
        return row < 1 || row > PageTable::kEntryRows || table_.Cell(PageTable::Title, row).isEmpty();
    });
    if (rows.isEmpty())
        return;
    QList<PageTable::Row> cells;
    for (const int row : rows)
        cells << table_.RowAt(row);
    auto* step = new DeleteStep(*this, rows, cells);
    step->setText(rows.size() == 1 ? titledRow(table_, rows.first(), QStringLiteral("削除"))
                                   : QStringLiteral("%1 件の削除").arg(rows.size()));
    step->removeAll();
    stack_.push(step);
}

void ListEdits::undo()
{
    if (!stack_.canUndo())
        return;
    const QString text = stack_.undoText();
    stack_.undo();
    const auto* step = static_cast<const ListStep*>(stack_.command(stack_.index()));
    Q_EMIT stepped(step->rows(), text, true);
}

void ListEdits::redo()
{
    if (!stack_.canRedo())
        return;
    const QString text = stack_.redoText();
    const auto* step = static_cast<const ListStep*>(stack_.command(stack_.index()));
    stack_.redo();
    Q_EMIT stepped(step->rows(), text, false);
}

} // namespace koushin
