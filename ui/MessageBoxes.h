#pragma once

#include "check/Messages.h"

#include <QPointer>
#include <QWidget>

namespace koushin {

// Messages as the desktop shows them: QMessageBox with the application title as caption.
class MessageBoxes : public Messages {
public:
    void setParent(QWidget* parent) { parent_ = parent; }

    void information(const QString& text) override;
    void error(const QString& text) override;
    bool question(const QString& text, const QString& caption) override;
    bool questionDefaultNo(const QString& text, const QString& caption) override;

private:
    QPointer<QWidget> parent_;
};

} // namespace koushin
