// The least a Qt Widgets program does at start: a QApplication on the offscreen platform, then exit.
// bench/startup times it beside `koushin /s`, so that the part of koushin's start-up that any Qt
// Widgets program pays can be told from koushin's own.
// An argument stops one step short: "core" (QCoreApplication only) or "gui" (QGuiApplication, with
// the platform plugin). Both still load every library a Widgets program links.

#include <QApplication>

#include <cstring>

int main(int argc, char** argv)
{
    qputenv("QT_QPA_PLATFORM", "offscreen");
    const char* step = argc > 1 ? argv[1] : "widgets";
    if (std::strcmp(step, "core") == 0) {
        QCoreApplication app(argc, argv);
        return 0;
    }
    if (std::strcmp(step, "gui") == 0) {
        QGuiApplication app(argc, argv);
        return 0;
    }
    QApplication app(argc, argv);
    return 0;
}
