/*
 * Turns the "Window" section of a profile into a WindowSettings and back. Reading checks each
 * value on its own, so one that is missing or malformed falls back to its default without spoiling
 * the rest. Writing skips what is unset, and some keys are first written only when they have
 * something to tell. Both directions share the key names below, so renaming one loses the values
 * already saved under it.
 */
#include "app/WindowSettings.h"

#include "app/ProfileFile.h"

#include <QStringList>

namespace koushin {

namespace {
const QString kSection = QStringLiteral("Window");
const QString kLeft = QStringLiteral("Left");
const QString kTop = QStringLiteral("Top");
const QString kWidth = QStringLiteral("Width");
const QString kHeight = QStringLiteral("Height");
const QString kMaximized = QStringLiteral("Maximized");
const QString kColumns = QStringLiteral("ColumnWidths");
const QString kUpdatedOnly = QStringLiteral("UpdatedOnly");
const QString kSortColumn = QStringLiteral("SortColumn");
const QString kSortDescending = QStringLiteral("SortDescending");
const QString kHiddenColumns = QStringLiteral("HiddenColumns");

// A missing key and text that is no int, such as "abc" or a number too large, both give nullopt,
// so callers need only one fallback.
std::optional<int> number(const ProfileFile& profile, const QString& key)
{
    const std::optional<QString> text = profile.value(kSection, key);
    if (!text)
        return std::nullopt;
    bool ok = false;
    const int value = text->toInt(&ok);
    return ok ? std::optional<int>(value) : std::nullopt;
}
} // namespace

std::optional<WindowSettings> ReadWindowSettings(const ProfileFile& profile, int columns)
{
    // Presence alone counts here: a section holding only "Width=abc" still yields settings, all at
    // their defaults, and not nullopt.
    bool any = false;
    for (const QString& key :
         {kLeft, kTop, kWidth, kHeight, kMaximized, kColumns, kUpdatedOnly, kSortColumn, kSortDescending, kHiddenColumns})
        any = any || profile.value(kSection, key).has_value();
    if (!any)
        return std::nullopt;

    WindowSettings settings;
    const auto left = number(profile, kLeft);
    const auto top = number(profile, kTop);
    // Half a corner is useless, so both are needed. Unlike the size below, negative values are
    // accepted.
    if (left && top)
        settings.position = QPoint(*left, *top);
    const auto width = number(profile, kWidth);
    const auto height = number(profile, kHeight);
    if (width && height && *width > 0 && *height > 0)
        settings.size = QSize(*width, *height);
    settings.maximized = number(profile, kMaximized).value_or(0) != 0;
    settings.updatedOnly = number(profile, kUpdatedOnly).value_or(0) != 0;
    // A column that is none is the list's order, and a hidden one that is none is passed over.
    const int sortColumn = number(profile, kSortColumn).value_or(-1);
    // Valid columns run from 0 to columns - 1: with 5 columns, 4 is kept and 5 becomes -1.
    settings.sortColumn = sortColumn >= 0 && sortColumn < columns ? sortColumn : -1;
    settings.sortDescending = settings.sortColumn >= 0 && number(profile, kSortDescending).value_or(0) != 0;
    for (const QString& text : profile.readString(kSection, kHiddenColumns, QString()).split(u',', Qt::SkipEmptyParts)) {
        bool ok = false;
        const int c = text.trimmed().toInt(&ok);
        // With 4 columns, "2, 2,9,x" leaves just 2. Refusing repeats also lets the size test below
        // mean that every column is hidden: of 3 columns, "2,0,1" brings back 1, the last one
        // listed.
        if (ok && c >= 0 && c < columns && !settings.hiddenColumns.contains(c))
            settings.hiddenColumns << c;
    }
    // One column always shows.
    if (settings.hiddenColumns.size() >= columns)
        settings.hiddenColumns.removeLast();
    // Empty parts are kept, so that widths cannot slide to a neighbouring column: for 3 columns,
    // "100,,80,50" counts as four and is ignored.
    const QStringList widths = profile.readString(kSection, kColumns, QString()).split(u',');
    if (widths.size() == columns) {
        for (const QString& text : widths) {
            bool ok = false;
            const int w = text.trimmed().toInt(&ok);
            if (!ok || w <= 0) {
                // Widths are taken all or none; the ones read before the bad one go too.
                settings.columnWidths.clear();
                break;
            }
            settings.columnWidths << w;
        }
    }
    return settings;
}

void WriteWindowSettings(ProfileFile& profile, const WindowSettings& settings)
{
    // Without a position, Left and Top already in the profile are left as they are.
    if (settings.position) {
        profile.writeString(kSection, kLeft, QString::number(settings.position->x()));
        profile.writeString(kSection, kTop, QString::number(settings.position->y()));
    }
    if (settings.size) {
        profile.writeString(kSection, kWidth, QString::number(settings.size->width()));
        profile.writeString(kSection, kHeight, QString::number(settings.size->height()));
    }
    profile.writeString(kSection, kMaximized, settings.maximized ? QStringLiteral("1") : QStringLiteral("0"));
    if (!settings.columnWidths.isEmpty()) {
        QStringList widths;
        for (const int w : settings.columnWidths)
            widths << QString::number(w);
        profile.writeString(kSection, kColumns, widths.join(u','));
    }
    // Like KEEPGOING: only once it has been on, so that the section of earlier versions stays as it was.
    if (settings.updatedOnly || profile.value(kSection, kUpdatedOnly))
        profile.writeString(kSection, kUpdatedOnly, settings.updatedOnly ? QStringLiteral("1") : QStringLiteral("0"));
    // Once the key exists, -1 is written over it, or the old sorting would come back at the next
    // read.
    if (settings.sortColumn >= 0 || profile.value(kSection, kSortColumn)) {
        profile.writeString(kSection, kSortColumn, QString::number(settings.sortColumn));
        profile.writeString(kSection, kSortDescending,
                            settings.sortDescending ? QStringLiteral("1") : QStringLiteral("0"));
    }
    // An existing key is rewritten even when nothing is hidden any more, so that columns shown
    // again stay shown.
    if (!settings.hiddenColumns.isEmpty() || profile.value(kSection, kHiddenColumns)) {
        QStringList hidden;
        for (const int c : settings.hiddenColumns)
            hidden << QString::number(c);
        profile.writeString(kSection, kHiddenColumns, hidden.join(u','));
    }
}

} // namespace koushin
