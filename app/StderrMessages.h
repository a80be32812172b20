#pragma once

#include "check/Messages.h"

namespace koushin {

// Messages of a run without a display: each box becomes one line on standard error holding exactly
// its text, so cron mail and the journal show what the user would have seen.
class StderrMessages : public Messages {
public:
    void information(const QString& text) override;
    void error(const QString& text) override;
    // Nobody can answer: No, the safe answer.
    bool question(const QString& text, const QString& caption, bool defaultYes) override;
};

} // namespace koushin
