#pragma once

#include "core/Messages.h"

#include <QStringList>

#include <deque>
#include <functional>

namespace koushin::test {

// Messages that tests can read, and questions they answer in advance.
class RecordingMessages : public Messages {
public:
    void information(const QString& text) override
    {
        shown << "info: " + text;
        if (whileShown)
            whileShown();
    }
    void error(const QString& text) override
    {
        shown << "error: " + ErrorBoxText(text);
        if (whileShown)
            whileShown();
    }
    // A question whose default is No is recorded as "question(No) caption: text".
    bool question(const QString& text, const QString& caption, bool defaultYes) override
    {
        shown << (defaultYes ? "question " : "question(No) ") + caption + ": " + text;
        if (answers.empty())
            return false;
        const bool answer = answers.front();
        answers.pop_front();
        return answer;
    }
    void setNextAnswer(bool yes) { answers.push_back(yes); }

    QStringList shown;
    std::deque<bool> answers;
    std::function<void()> whileShown; // runs as if while the box were up
};

} // namespace koushin::test
