#pragma once

#include "core/Messages.h"

#include <QPointer>
#include <QWidget>

namespace koushin {

// Messages as the desktop shows them: QMessageBox with the application title as caption.
class MessageBoxes : public Messages {
public:
    void setParent(QWidget* parent) { parent_ = parent; }

    void information(const QString& text) override;
    void error(const QString& text) override;
    bool question(const QString& text, const QString& caption, bool defaultYes) override;

private:
    QWidget* owner() const;

    QPointer<QWidget> parent_;
};

} // namespace koushin
