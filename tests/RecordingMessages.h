/*
 * Messages and questions each add one prefixed line to a shared list, in call order; both kinds of
 * question take replies from one queue.
 */
#pragma once

#include "check/Messages.h"

#include <QStringList>

#include <deque>

namespace koushin::test {

// Messages that tests can read, and questions they answer in advance.
class RecordingMessages : public Messages {
public:
    void information(const QString& text) override { shown << "info: " + text; }
    // Records what ErrorBoxText() returns, so tests must expect that text.
    void error(const QString& text) override { shown << "error: " + ErrorBoxText(text); }
    bool question(const QString& text, const QString& caption) override
    {
        return answer("question " + caption + ": " + text);
    }
    bool questionDefaultNo(const QString& text, const QString& caption) override
    {
        return answer("question (default No) " + caption + ": " + text);
    }
    // Adds behind earlier answers: true, then false gives the first question Yes, the second No.
    void setNextAnswer(bool yes) { answers.push_back(yes); }

    QStringList shown;
    std::deque<bool> answers;

private:
    bool answer(const QString& record)
    {
        shown << record;
        // With nothing queued, either kind of question gets No, already recorded.
        if (answers.empty())
            return false;
        const bool yes = answers.front();
        answers.pop_front();
        return yes;
    }
};

} // namespace koushin::test
