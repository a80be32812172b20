#pragma once

#include <QLineEdit>

#include <functional>

namespace koushin {

// The find's field. Escape here closes the find rather than stopping a check, and Enter or Down goes
// on to the rows found.
class FindField : public QLineEdit {
public:
    FindField(QWidget* parent, std::function<void()> closed, std::function<void()> done);

protected:
    bool event(QEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;

private:
    std::function<void()> closed_;
    std::function<void()> done_;
};

} // namespace koushin
