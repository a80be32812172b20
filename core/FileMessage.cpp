/*
 * Builds the Error about a file and returns it, leaving the throw to the caller.
 */
#include "core/FileMessage.h"

#include <QDir>

namespace koushin {

std::string pathText(const QString& path)
{
    return QDir::toNativeSeparators(path).toStdString();
}

Error FileError(const QString& path, std::string_view what)
{
    return Error("ﾌｧｲﾙ " + pathText(path) + ' ' + std::string(what));
}

Error FileError(const QString& path, std::string_view what, std::string_view reason)
{
    // The reason joins `what`, so the shorter overload alone sets the prefix and path.
    return FileError(path, std::string(what) + " (" + std::string(reason) + ')');
}

} // namespace koushin
