// Another program on the X server, for the tests of the real window: it puts two addresses on the
// clipboard, prints "ready", and keeps them there until it is ended.

#include <QApplication>
#include <QClipboard>
#include <QMimeData>

#include <cstdio>

int main(int argc, char** argv)
{
    QApplication app(argc, argv);
    auto* data = new QMimeData;
    data->setText("http://127.0.0.1:9/pasted\nC page\thttps://d.example/\n");
    QApplication::clipboard()->setMimeData(data);
    std::printf("ready\n");
    std::fflush(stdout);
    return QApplication::exec();
}
