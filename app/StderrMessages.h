#pragma once

#include "core/Messages.h"

namespace koushin {

// `text` as one line that no terminal or log takes as a command: line breaks become blanks, any other
// control character (a NUL, ESC, DEL, a C1 control) its escape, \x1B say, and so do the marks that
// reorder text (U+202E, \x202E) and the Unicode line and paragraph separators. For standard output too.
QString OneLine(const QString& text);

// Whether `fd` is the journal's stream: systemd names it in JOURNAL_STREAM as "device:inode", which a
// redirection by the unit's command line no longer matches. The journal reads a "<N>" a line begins
// with as the line's priority and drops it.
bool IsJournalStream(int fd);

// Messages of a run without a display: each box becomes one line on standard error holding its text,
// so cron mail and the journal show what the user would have seen. Line breaks in it become blanks
// and other control characters their escapes (\x00, \x1B), so that no text from a server or a file
// can end the line early or command the terminal. When standard error is the journal, each line
// begins with its priority: "<3>" for an error, "<4>" for any other message.
class StderrMessages : public Messages {
public:
    void information(const QString& text) override;
    void error(const QString& text) override;
    // Nobody can answer: No, the safe answer.
    bool question(const QString& text, const QString& caption, bool defaultYes) override;
};

} // namespace koushin
