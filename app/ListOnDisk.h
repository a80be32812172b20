#pragma once

#include <QByteArray>
#include <QString>

#include <optional>

namespace koushin {

// What the window last knew of its list file on disk, so that a save never writes over a version it
// has not seen (an editor's, or one the window never loaded): such a file is first moved aside.
class ListOnDisk {
public:
    // After loading or saving: the file holds these bytes.
    void remember(const QByteArray& bytes);
    // True once the window has loaded or written the file.
    bool known() const { return digest_.has_value(); }
    // Whether the file at `path` is there and holds `bytes`, as last remembered: nothing to write.
    bool holds(const QString& path, const QByteArray& bytes) const;
    // Whether a save may replace the file at `path` without losing anything: there is no file, or it
    // holds the bytes last remembered. A file that cannot be read is not safe to replace.
    bool safeToReplace(const QString& path) const;

private:
    std::optional<QByteArray> digest_;
};

// Moves the file at `path` to the first free name of "<path>.bak", "<path>.bak2", ... and returns that
// name. Throws Error naming both paths.
QString MoveAside(const QString& path);

} // namespace koushin
