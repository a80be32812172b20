/*
 * Returns the path to save to, or nothing on cancel, from a one-time prepared answer or else a
 * dialog; a chosen path becomes the next start when the caller passes none.
 */
#include "ui/SaveDialog.h"

#include <QFileDialog>

namespace koushin {

std::optional<QString> SaveDialog::execute(QWidget* parent, const QString& currentPath)
{
    std::optional<QString> chosen;
    if (answered_) {
        // An empty prepared answer counts as a cancel, so answered_ marks it as waiting.
        chosen = std::exchange(nextAnswer_, std::nullopt);
        answered_ = false;
    } else {
        QFileDialog dialog(parent);
        dialog.setAcceptMode(QFileDialog::AcceptSave);
        dialog.setFileMode(QFileDialog::AnyFile);
        // An existing file's path comes back without any overwrite question.
        dialog.setOption(QFileDialog::DontConfirmOverwrite);
        dialog.setOption(QFileDialog::DontUseNativeDialog);
        dialog.setNameFilter(filter_);
        if (const QString start = currentPath.isEmpty() ? fileName_ : currentPath; !start.isEmpty())
            dialog.selectFile(start);
        if (dialog.exec() == QDialog::Accepted && !dialog.selectedFiles().isEmpty())
            chosen = dialog.selectedFiles().constFirst();
    }
    if (chosen)
        fileName_ = *chosen;
    return chosen;
}

} // namespace koushin
