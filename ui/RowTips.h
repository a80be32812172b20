#pragma once

#include <QHash>
#include <QString>

namespace koushin {

class PageMemory;
class PageTable;
struct PageRecord;

// What the grid's tips say of each row, from what the checks learned of its page: why it failed, the
// first changed words of an updated page, and how its time was found.
class RowTips {
public:
    RowTips(const PageTable& table, const PageMemory& memory) : table_(table), memory_(memory) {}

    QString of(int row, int column) const;
    // To be called whenever the memory changes.
    void forget() { changesTips_.clear(); }
    // The first row the last check did not reach (0: none): the marks from there on are an earlier check's.
    void setStaleFrom(int row) { staleFrom_ = row; }

private:
    // The first changed words of the page, for the tip of its mark.
    QString recordTipOf(int row, int column) const;
    QString changesTipOf(const QString& address, const PageRecord& record) const;

    const PageTable& table_;
    const PageMemory& memory_;
    int staleFrom_ = 0;
    // The tips of the updated rows' marks, by update address, made once for what the memory holds (a
    // screen reader asks for every cell's tip, and a long page takes a while to compare).
    mutable QHash<QString, QString> changesTips_;
};

} // namespace koushin
