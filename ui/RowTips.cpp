/*
 * Builds a cell's tip in two layers: recordTipOf picks by column and mark a failure reason, the
 * changed words or how the time was found, and of() puts a notice before it on stale marks. Cells
 * with neither a record nor a stale mark get an empty tip. Changed words come from changesTipOf,
 * which compares once per update address until forget() is called.
 */
#include "ui/RowTips.h"

#include "check/PageMemory.h"
#include "check/TextChanges.h"
#include "check/UpdateCheck.h"
#include "pages/PageTable.h"
#include "ui/ChangesText.h"

namespace koushin {

QString RowTips::of(int row, int column) const
{
    QString tip = recordTipOf(row, column);
    // With staleFrom_ 5, row 4 keeps its plain tip and row 5 gets the notice; 0 turns the notice
    // off.
    if (column != PageTable::Mark || staleFrom_ == 0 || row < staleFrom_)
        return tip;
    QString unchecked = QStringLiteral("前回の確認は中止したため、このﾍﾟｰｼﾞは確認していません");
    if (table_.Cell(PageTable::Mark, row).isEmpty())
        return unchecked;
    return unchecked + QStringLiteral("。印はそれより前の確認のものです") + (tip.isEmpty() ? QString() : u'\n' + tip);
}

QString RowTips::recordTipOf(int row, int column) const
{
    const PageRecord* record = memory_.find(table_.Cell(PageTable::UpdateUrl, row));
    if (!record)
        return {};
    if (column == PageTable::Mark && table_.Cell(PageTable::Mark, row) == kErrorMark)
        return record->reason;
    if (column == PageTable::Mark && table_.Cell(PageTable::Mark, row) == kUpdateMark)
        return changesTipOf(table_.Cell(PageTable::UpdateUrl, row), *record);
    // The record explains only its own time, so a cell showing another one gets no tip.
    if (column != PageTable::Updated || record->time != table_.Cell(PageTable::Updated, row))
        return {};
    QString how;
    if (record->how == FoundBy::Server)
        how = QStringLiteral("ｻｰﾊﾞｰが示したﾍﾟｰｼﾞの更新日時 (Last-Modified)");
    else if (record->how == FoundBy::Tag)
        how = QStringLiteral("ﾍﾟｰｼﾞの変化を見つけた日時 (ETag による)");
    else if (record->how == FoundBy::Text)
        how = QStringLiteral("ﾍﾟｰｼﾞの変化を見つけた日時 (本文による)");
    if (!record->checked.isEmpty())
        how += (how.isEmpty() ? QString() : QStringLiteral("\n")) + QStringLiteral("最終確認 ") + record->checked;
    return how;
}

QString RowTips::changesTipOf(const QString& address, const PageRecord& record) const
{
    const KeptText& text = record.text;
    // The key is the address alone: a changed record goes unseen until forget().
    if (const auto cached = changesTips_.constFind(address); cached != changesTips_.cend())
        return *cached;
    const QList<ChangedPiece> changes = WhatChanged(text, kChangesInTip);
    QString tip = FirstChangedWords(changes);
    if (tip.isEmpty()) {
        // Why there is nothing to show, in its first sentence.
        tip = NoChangesReason(text, record.how, changes);
        // Cuts before the first 。, which is dropped too; without one the whole reason stays.
        if (const qsizetype end = tip.indexOf(u'。'); end >= 0)
            tip.truncate(end);
    }
    tip += QStringLiteral("\nﾀﾞﾌﾞﾙｸﾘｯｸか Ctrl+D で変更点を表示");
    changesTips_.insert(address, tip);
    return tip;
}

} // namespace koushin
