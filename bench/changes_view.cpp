// Times the window that shows what changed in a page, on pages of 4 MiB every line of which changed:
// short lines, long lines with a word changed in each, and one line of the whole page. For each it
// prints how long finding the changes, making the document, and opening the window up to its first
// paint took, and the mark's tip. The target: the window open in well under a second (300 ms).

#include "check/PageText.h"
#include "check/TextChanges.h"
#include "ui/ChangesText.h"
#include "ui/ChangesView.h"

#include <QApplication>
#include <QElapsedTimer>
#include <QTextBrowser>
#include <QWindow>

#include <cstdio>
#include <functional>

namespace {

using namespace koushin;

constexpr qsizetype kPageBytes = 4 * 1024 * 1024;
constexpr qint64 kSeen = 1799064000;
constexpr double kTargetMs = 300;

// A page of `lines` lines of about kPageBytes in all; `line(i, version)` gives line i of either version.
KeptText pageOf(const std::function<QByteArray(int, int)>& line)
{
    KeptText kept;
    for (int version = 0; version < 2; ++version) {
        QByteArray body = "<html><body>";
        for (int i = 0; body.size() < kPageBytes - 4096; ++i)
            body += "<p>" + line(i, version) + "</p>\n";
        body += "</body></html>";
        const TextVersion text = TextVersion::Of(ReadPageText(body, "text/html; charset=utf-8"), kSeen + version);
        TakeVersion(kept, text, version == 1);
    }
    return kept;
}

double msSince(const QElapsedTimer& timer)
{
    return double(timer.nsecsElapsed()) / 1e6;
}

bool measure(const char* name, const KeptText& kept)
{
    PageRecord record;
    record.time = QStringLiteral("04-Jan-2027 21:00:01");
    record.previousTime = QStringLiteral("04-Jan-2027 21:00:00");
    record.how = FoundBy::Text;
    record.text = kept;

    QElapsedTimer timer;
    timer.start();
    const QList<ChangedPiece> changes = WhatChanged(kept, kMostChangesShown);
    const double compared = msSince(timer);
    timer.restart();
    const QString html = ChangesHtml(changes);
    const double made = msSince(timer);
    timer.restart();
    const QString tip = FirstChangedWords(WhatChanged(kept, kChangesInTip));
    const double tipped = msSince(timer);

    ChangesView view;
    timer.restart();
    view.showPage({QStringLiteral("Page"), QStringLiteral("http://example.jp/"), QStringLiteral("http://example.jp/"),
                   record.time, &record});
    while (!view.windowHandle() || !view.windowHandle()->isExposed())
        QApplication::processEvents(QEventLoop::WaitForMoreEvents, 10);
    view.changesText->viewport()->repaint();
    const double opened = msSince(timer);
    std::printf("%-36s %6lld pieces, %6lld changes: compared %7.1f ms, document %6.1f ms (%lld characters), "
                "window open %7.1f ms, tip %7.1f ms\n",
                name, static_cast<long long>(kept.current.pieces.size()), static_cast<long long>(changes.size()),
                compared, made, static_cast<long long>(html.size()), opened, tipped);
    return opened < kTargetMs;
}

} // namespace

int main(int argc, char** argv)
{
    QApplication app(argc, argv);
    bool met = true;
    met &= measure("short lines, every one changed", pageOf([](int i, int version) {
                       return "line " + QByteArray::number(i) + (version ? " new" : " old") +
                              " text of the page, a line of the diary";
                   }));
    met &= measure("long lines, a word changed in each", pageOf([](int i, int version) {
                       QByteArray words;
                       for (int w = 0; w < 300; ++w)
                           words += "word" + QByteArray::number(w) + ' ';
                       return QByteArray::number(i) + ' ' + words + (version ? "new" : "old") + ' ' + words;
                   }));
    met &= measure("every word of long lines changed", pageOf([](int i, int version) {
                       QByteArray words;
                       for (int w = 0; w < 450; ++w)
                           words += (version ? "n" : "o") + QByteArray::number(w) + ' ';
                       return QByteArray::number(i) + ' ' + words;
                   }));
    met &= measure("one line, the whole page", pageOf([](int i, int version) {
                       return i == 0 ? QByteArray(kPageBytes - 8192, version ? 'b' : 'a') : QByteArray();
                   }));
    std::printf("target: the window open within %.0f ms: %s\n", kTargetMs, met ? "met" : "missed");
    return met ? 0 : 1;
}
