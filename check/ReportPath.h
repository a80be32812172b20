#pragma once

#include <QString>
#include <QStringList>

namespace koushin {

// Where a check writes its report, worked out before anything is fetched, so that a bad choice costs
// nothing. `typed` is the path as the settings hold it; a relative one is taken from `filesDir`, the
// folder of the settings and list. Returns the absolute path to write (links not resolved, so that
// messages about the write name what the user chose).
//
// Throws Error naming the path when the report would land on one of `ownFiles` (the list, the
// settings file, the program, ...) after links are followed; when it is a folder (or says it is one,
// ending in "/", "/." or "/.."), a named pipe, a
// socket or a block device (opening a pipe would wait for a reader; a device is no report); when its
// links cannot be followed; and when it is a Windows path ("C:\...", "\\server\..."), such as a
// settings file from the Windows version holds, which would make a file of that odd name here.
// An empty `typed` throws Error "出力先が指定されていません"; a caller that shows that as a plain
// message checks for it first.
QString resolveReportPath(const QString& typed, const QString& filesDir, const QStringList& ownFiles);

} // namespace koushin
