#pragma once

#include <QString>
#include <QWidget>

#include <optional>

namespace koushin {

// The save-file dialog of the output path: no overwrite question, no extension added, and it starts
// from the name chosen last during this run. Tests answer it with setNextAnswer instead of a window.
class SaveDialog {
public:
    explicit SaveDialog(QString filter) : filter_(std::move(filter)) {}

    // The chosen full path, or nullopt when the user cancelled.
    std::optional<QString> execute(QWidget* parent);

    void setNextAnswer(std::optional<QString> answer) { nextAnswer_ = std::move(answer), answered_ = true; }
    const QString& fileName() const { return fileName_; }

private:
    QString filter_;
    QString fileName_;
    std::optional<QString> nextAnswer_;
    bool answered_ = false;
};

} // namespace koushin
