#include "pages/PageTable.h"

#include "core/Error.h"
#include "core/FileMessage.h"

#include <algorithm>
#include <vector>

namespace koushin {

namespace {

std::string quoted(const QString& text)
{
    return "「" + text.toStdString() + "」";
}

} // namespace

ListLine ParseListLine(const QString& line)
{
    // Each field a copy of its own size: a field sharing the line's buffer would keep all of it.
    ListLine fields;
    qsizetype from = 0;
    for (QString* field : {&fields.title, &fields.updated, &fields.url}) {
        const qsizetype comma = line.indexOf(u',', from);
        if (comma < 0)
            continue; // no comma left: the field stays empty and the rest is kept whole
        *field = line.mid(from, comma - from);
        from = comma + 1;
    }
    fields.updateUrl = from == 0 ? line : line.mid(from);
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

namespace {

// The lines of a list file that do not become rows, as the file's own bytes: kept apart from the
// rows they cost no more than their share of the file, and they go back into it unchanged.
struct HeldBack {
    QByteArray bytes;
    QList<qsizetype> ends; // where each line ends in `bytes`
    int titleless = 0;
};

} // namespace

void PageTable::LoadListBytes(const QByteArray& bytes, const QString& path)
{
    // Decoded line by line, so that a large file costs little more than its bytes; the table is
    // changed only once the whole file has proved valid in one encoding.
    for (const FileEncoding encoding : candidateEncodings(bytes)) {
        QStringDecoder decoder = decoderOf(encoding);
        std::vector<ListLine> rows;
        HeldBack held;
        ByteLines lines(bytes, encoding);
        QByteArrayView lineBytes;
        while (lines.next(lineBytes)) {
            QString line = decoder.decode(lineBytes);
            if (decoder.hasError())
                break;
            // A mark at a line's start is an editor's byte order mark, not text: written first in
            // the file it would be read as the file's own mark and lost.
            qsizetype marks = 0;
            while (marks < line.size() && line.at(marks) == QChar(0xFEFF))
                ++marks;
            if (marks == line.size())
                continue; // a blank line holds nothing, and must not end the list
            line.remove(0, marks);
            ListLine fields = ParseListLine(line);
            if (!fields.title.isEmpty() && int(rows.size()) < kEntryRows) {
                rows.push_back(std::move(fields));
                continue;
            }
            // Not an entry, or beyond the table's room; but its text is the user's: kept for the next save.
            if (fields.title.isEmpty())
                ++held.titleless;
            if (marks == 0) {
                held.bytes.append(lineBytes);
            } else {
                QByteArray encoded;
                encodeLine(line, encoding, encoded); // it was just decoded from this encoding
                held.bytes += encoded;
            }
            held.ends.append(held.bytes.size());
        }
        if (decoder.hasError())
            continue;

        encoding_ = encoding;
        const QByteArray mark = byteOrderMarkFor(encoding);
        byteOrderMark_ = !mark.isEmpty() && bytes.startsWith(mark);
        heldBack_ = std::move(held.bytes);
        heldBackEnds_ = std::move(held.ends);
        heldBackTitleless_ = held.titleless;
        int row = 1;
        for (ListLine& fields : rows) {
            Row& cells = cells_[row++];
            cells[Title] = std::move(fields.title);
            cells[Updated] = std::move(fields.updated);
            cells[Url] = std::move(fields.url);
            cells[UpdateUrl] = std::move(fields.updateUrl);
        }
        rowsChanged(1, row - 1);
        return;
    }
    throw FileError(path, "の文字ｺｰﾄﾞを判別できません");
}

QByteArrayView PageTable::heldBackBytes(qsizetype i) const
{
    const qsizetype start = i == 0 ? 0 : heldBackEnds_[i - 1];
    return QByteArrayView(heldBack_).sliced(start, heldBackEnds_[i] - start);
}

QStringList PageTable::heldBackLines() const
{
    QStringList lines;
    lines.reserve(heldBackEnds_.size());
    QStringDecoder decoder = decoderOf(encoding_);
    for (qsizetype i = 0; i < heldBackEnds_.size(); ++i)
        lines.append(decoder.decode(heldBackBytes(i)));
    return lines;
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
    if (!heldBackEnds_.isEmpty()) {
        QByteArray lineBreak;
        encodeLine(QStringLiteral("\r\n"), encoding_, lineBreak);
        for (qsizetype i = 0; i < heldBackEnds_.size(); ++i)
            bytes.append(heldBackBytes(i)).append(lineBreak);
    }
    // An empty list is an empty file, mark or not.
    return byteOrderMark_ && !bytes.isEmpty() ? byteOrderMarkFor(encoding_) + bytes : bytes;
}

void PageTable::SaveList(const QString& path) const
{
    QByteArray bytes;
    try {
        bytes = listFileBytes();
    } catch (const Error& e) {
        throw FileError(path, std::string("に保存できません: ") + e.what());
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

int PageTable::AddEntry(const QString& title, const QString& url, const QString& updateUrl)
{
    checkEntryText(title, url, updateUrl);
    CheckRoomForEntry();
    const int r = firstFreeRow();
    cells_[r][Title] = title;
    cells_[r][Url] = url;
    cells_[r][UpdateUrl] = updateUrl;
    rowsChanged(r, r);
    return r;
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

void PageTable::InsertEntry(int row, const Row& cells)
{
    CheckRoomForEntry();
    const int free = firstFreeRow();
    if (row < 1 || row > free || cells[Title].isEmpty())
        throw Error("ﾎｰﾑﾍﾟｰｼﾞを " + std::to_string(row) + " 行目に戻せません");
    for (int r = free; r > row; --r)
        cells_[r] = cells_[r - 1];
    cells_[row] = cells;
    rowsChanged(row, free);
}

int PageTable::entryCount() const
{
    const int free = firstFreeRow();
    return free == 0 ? kEntryRows : free - 1;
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
    if (role == Qt::DisplayRole)
        return text;
    if (role != Qt::ToolTipRole || text.isEmpty())
        return {};
    // Long titles and addresses do not fit their fixed columns: the tip shows the whole text.
    const QString more = toolTipSource_ ? toolTipSource_(index.row() + 1, index.column()) : QString();
    return more.isEmpty() ? text : text + u'\n' + more;
}

QVariant PageTable::headerData(int section, Qt::Orientation orientation, int role) const
{
    if (orientation != Qt::Horizontal || role != Qt::DisplayRole || section < 0 || section >= kColumns)
        return {};
    return cells_[0][section];
}

} // namespace koushin
