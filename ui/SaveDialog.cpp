#include "ui/SaveDialog.h"

#include <QFileDialog>

namespace koushin {

std::optional<QString> SaveDialog::execute(QWidget* parent)
{
    std::optional<QString> chosen;
    if (answered_) {
        chosen = std::exchange(nextAnswer_, std::nullopt);
        answered_ = false;
    } else {
        QFileDialog dialog(parent);
        dialog.setAcceptMode(QFileDialog::AcceptSave);
        dialog.setFileMode(QFileDialog::AnyFile);
        dialog.setOption(QFileDialog::DontConfirmOverwrite);
        dialog.setNameFilter(filter_);
        if (!fileName_.isEmpty())
            dialog.selectFile(fileName_);
        if (dialog.exec() == QDialog::Accepted && !dialog.selectedFiles().isEmpty())
            chosen = dialog.selectedFiles().constFirst();
    }
    if (chosen)
        fileName_ = *chosen;
    return chosen;
}

} // namespace koushin
