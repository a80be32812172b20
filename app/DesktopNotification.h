#pragma once

#include <QString>
#include <QStringList>

#include <chrono>

namespace koushin {

// One notification on the desktop.
struct Notice {
    QString summary; // empty: nothing to say
    QString body;
};

// What the end of an unattended run says: the pages that changed (their titles) and what went wrong
// (`problems`, as they went to standard error), the summary saying so whenever something did;
// nothing when nothing changed and all went well.
Notice NoticeOf(const QStringList& changedTitles, const QStringList& problems);

// Shows `notice` through the session bus's notification server (org.freedesktop.Notifications),
// spending at most `budget` on the bus. Without a session bus or a server it does nothing at once
// and says nothing. Returns whether the server took it.
bool ShowDesktopNotice(const Notice& notice, std::chrono::milliseconds budget = std::chrono::seconds(2));

} // namespace koushin
