#include "pages/PageTable.h"

#include "pages/Error.h"

#include <algorithm>

namespace koushin {

namespace {

std::string quoted(const QString& text)
{
    return "「" + text.toStdString() + "」";
}

} // namespace

ListLine ParseListLine(const QString& line)
{
    ListLine fields;
    QString rest = line;
    for (QString* field : {&fields.title, &fields.updated, &fields.url}) {
        const qsizetype comma = rest.indexOf(u',');
        if (comma < 0)
            continue; // no comma left: the field stays empty and the rest is kept whole
        *field = rest.left(comma);
        rest.remove(0, comma + 1);
    }
    fields.updateUrl = rest;
    return fields;
}

PageTable::PageTable(QObject* parent) : QAbstractTableModel(parent) {}

QString PageTable::Cell(int column, int row) const
{
    return cells_.at(row).at(column);
}

void PageTable::SetCell(int column, int row, const QString& text)
{
    QString& cell = cells_.at(row).at(column);
    if (cell == text)
        return;
    cell = text;
    if (row == 0) {
        Q_EMIT headerDataChanged(Qt::Horizontal, column, column);
    } else {
        const QModelIndex at = index(row - 1, column);
        Q_EMIT dataChanged(at, at);
    }
}

void PageTable::rowsChanged(int first, int last)
{
    if (first <= last)
        Q_EMIT dataChanged(index(first - 1, 0), index(last - 1, kColumns - 1));
}

void PageTable::LoadList(const QString& path)
{
    LoadListBytes(readWholeFile(path), path);
}

void PageTable::LoadListBytes(const QByteArray& bytes, const QString& path)
{
    const DecodedText decoded = decodeFileText(bytes, path);
    encoding_ = decoded.encoding;
    byteOrderMark_ = decoded.byteOrderMark;
    heldBack_.clear();

    int row = 1;
    for (QString line : splitLines(decoded.text)) {
        // A mark at a line's start is an editor's byte order mark, not text: written first in the
        // file it would be read as the file's own mark and lost.
        while (line.startsWith(QChar(0xFEFF)))
            line.remove(0, 1);
        if (line.isEmpty())
            continue; // a blank line holds nothing, and must not end the list
        const ListLine fields = ParseListLine(line);
        if (fields.title.isEmpty()) {
            // Not an entry, but its text is the user's: keep it for the next save.
            heldBack_.append(line);
            continue;
        }
        if (row > kEntryRows) {
            heldBack_.append(line);
            continue;
        }
        Row& cells = cells_[row];
        cells[Title] = fields.title;
        cells[Updated] = fields.updated;
        cells[Url] = fields.url;
        cells[UpdateUrl] = fields.updateUrl;
        ++row;
    }
    rowsChanged(1, row - 1);
}

int PageTable::heldBackTitleless() const
{
    return static_cast<int>(std::count_if(heldBack_.begin(), heldBack_.end(),
                                          [](const QString& line) { return ParseListLine(line).title.isEmpty(); }));
}

QByteArray PageTable::listFileBytes() const
{
    QByteArray bytes;
    auto append = [&](const QString& line, const std::string& what) {
        QByteArray encoded;
        // The line break too is text in the file's encoding (two bytes each in UTF-16).
        if (!encodeLine(line + QStringLiteral("\r\n"), encoding_, encoded))
            throw Error(what + " にﾘｽﾄﾌｧｲﾙの文字ｺｰﾄﾞで書けない文字があります");
        bytes += encoded;
    };
    for (int r = 1; r <= kEntryRows && !cells_[r][Title].isEmpty(); ++r) {
        const Row& c = cells_[r];
        append(c[Title] + u',' + c[Updated] + u',' + c[Url] + u',' + c[UpdateUrl], quoted(c[Title]));
    }
    for (const QString& line : heldBack_)
        append(line, quoted(line));
    // An empty list is an empty file, mark or not.
    return byteOrderMark_ && !bytes.isEmpty() ? byteOrderMarkFor(encoding_) + bytes : bytes;
}

void PageTable::SaveList(const QString& path) const
{
    QByteArray bytes;
    try {
        bytes = listFileBytes();
    } catch (const Error& e) {
        throw Error("ﾌｧｲﾙ " + pathText(path) + " に保存できません: " + e.what());
    }
    replaceFile(path, bytes);
}

std::optional<PageTable::Refusal> PageTable::refusalOf(const QString& title, const QString& url,
                                                       const QString& updateUrl) const
{
    // The list file has no quoting: a comma would move the field borders on the next load. Only the
    // last field may hold commas, since it takes the rest of the line.
    if (title.contains(u','))
        return Refusal{Title, "ﾎｰﾑﾍﾟｰｼﾞﾀｲﾄﾙに「,」(ｶﾝﾏ) は使えません"};
    if (url.contains(u','))
        return Refusal{Url, "URLに「,」(ｶﾝﾏ) は使えません"};
    const std::array<std::pair<Column, const QString*>, 3> texts = {
        {{Title, &title}, {Url, &url}, {UpdateUrl, &updateUrl}}};
    for (const auto& [field, text] : texts) {
        if (text->contains(u'\r') || text->contains(u'\n'))
            return Refusal{field, "ﾎｰﾑﾍﾟｰｼﾞの登録内容に改行は使えません"};
        QByteArray unused;
        if (!encodeLine(*text, encoding_, unused))
            return Refusal{field, quoted(*text) + " にﾘｽﾄﾌｧｲﾙの文字ｺｰﾄﾞで書けない文字があります"};
    }
    return std::nullopt;
}

void PageTable::checkEntryText(const QString& title, const QString& url, const QString& updateUrl) const
{
    if (const auto refusal = refusalOf(title, url, updateUrl))
        throw Error(refusal->message);
}

int PageTable::firstFreeRow() const
{
    for (int r = 1; r <= kEntryRows; ++r) {
        if (cells_[r][Title].isEmpty())
            return r;
    }
    return 0;
}

void PageTable::CheckRoomForEntry() const
{
    if (firstFreeRow() == 0)
        throw Error("登録できるﾎｰﾑﾍﾟｰｼﾞは " + std::to_string(kEntryRows) + " 件までです");
}

void PageTable::AddEntry(const QString& title, const QString& url, const QString& updateUrl)
{
    checkEntryText(title, url, updateUrl);
    CheckRoomForEntry();
    const int r = firstFreeRow();
    cells_[r][Title] = title;
    cells_[r][Url] = url;
    cells_[r][UpdateUrl] = updateUrl;
    rowsChanged(r, r);
}

void PageTable::ReplaceEntry(int row, const QString& title, const QString& url, const QString& updateUrl)
{
    checkEntryText(title, url, updateUrl);
    Row& cells = cells_.at(row);
    cells[Title] = title;
    cells[Url] = url;
    cells[UpdateUrl] = updateUrl;
    rowsChanged(row, row);
}

void PageTable::RemoveEntry(int row)
{
    int r = row;
    while (r < kRows) {
        cells_[r] = Row{};
        if (r + 1 >= kRows || cells_[r + 1][Title].isEmpty())
            break;
        cells_[r] = cells_[r + 1];
        ++r;
    }
    rowsChanged(row, std::min(r, kRows - 1));
}

int PageTable::rowCount(const QModelIndex& parent) const
{
    return parent.isValid() ? 0 : kEntryRows;
}

int PageTable::columnCount(const QModelIndex& parent) const
{
    return parent.isValid() ? 0 : kColumns;
}

QVariant PageTable::data(const QModelIndex& index, int role) const
{
    if (!index.isValid())
        return {};
    const QString& text = cells_[index.row() + 1][index.column()];
    // Long titles and addresses do not fit their fixed columns: the tip shows the whole text.
    if (role == Qt::DisplayRole || (role == Qt::ToolTipRole && !text.isEmpty()))
        return text;
    return {};
}

QVariant PageTable::headerData(int section, Qt::Orientation orientation, int role) const
{
    if (orientation != Qt::Horizontal || role != Qt::DisplayRole || section < 0 || section >= kColumns)
        return {};
    return cells_[0][section];
}

} // namespace koushin
