#pragma once

#include "core/FileText.h"

#include <QString>
#include <QStringList>

#include <optional>

namespace koushin {

// A Windows-style profile (INI) file held as its lines, so that writing one key rewrites that line
// only: every other section, key, comment, blank line and line ending stays as it was. Section and
// key names match without regard to case; values are read trimmed and without one pair of double
// quotes around them, as the Windows profile functions read them; the first match counts.
class ProfileFile {
public:
    // An empty profile, to be written at `path`.
    explicit ProfileFile(QString path);

    // Reads the file at `path`; a missing file gives an empty profile. Throws Error naming the path
    // when the file exists but cannot be read.
    static ProfileFile load(const QString& path);

    std::optional<QString> value(const QString& section, const QString& key) const;
    QString readString(const QString& section, const QString& key, const QString& fallback) const;

    // Sets one key, adding the key (after the section's last entry) or the section (at the end) when
    // missing. The value is put in double quotes when the file had them around the old one, or when
    // it would not read back the same without them. Throws Error for a value with a line break, which
    // would split the key's line.
    void writeString(const QString& section, const QString& key, const QString& value);

    // The file's bytes as they would be written. Throws Error when a character cannot be written in
    // the file's code page.
    QByteArray bytes() const;
    // Writes the file atomically; throws Error naming the path.
    void save() const;

    const QString& path() const { return path_; }

private:
    struct Line {
        QString text;
        QString ending; // "\r\n", "\n", "\r" or "" for a last line without a break
    };
    struct Position {
        qsizetype section = -1;  // the section header line
        qsizetype key = -1;      // the key's line, when present
        qsizetype insertAt = -1; // where a new key of this section goes
    };

    Position find(const QString& section, const QString& key) const;

    QString path_;
    QList<Line> lines_;
    FileEncoding encoding_ = FileEncoding::System;
    bool byteOrderMark_ = false;
};

} // namespace koushin
