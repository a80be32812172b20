#pragma once

#include <QString>
#include <QWidget>

#include <optional>

namespace koushin {

// The save-file dialog of the output path: no overwrite question, no extension added. It starts at the
// current path, or when there is none at the name chosen last during this run. It is Qt's own dialog,
// so it speaks Japanese like the rest of the program. Tests answer it with setNextAnswer instead of a
// window.
class SaveDialog {
public:
    explicit SaveDialog(QString filter) : filter_(std::move(filter)) {}

    // The chosen full path, or nullopt when the user cancelled.
    std::optional<QString> execute(QWidget* parent, const QString& currentPath);

    void setNextAnswer(std::optional<QString> answer) { nextAnswer_ = std::move(answer), answered_ = true; }
    const QString& fileName() const { return fileName_; }

private:
    QString filter_;
    QString fileName_;
    std::optional<QString> nextAnswer_;
    bool answered_ = false;
};

} // namespace koushin
