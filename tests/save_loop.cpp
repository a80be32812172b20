// For the kill test: saves the list file and the settings file in a folder, version A and version B
// in turn, as fast as it can, until it is killed.
//   save_loop FOLDER versions   writes each version once, as url.A, url.B, ini.A and ini.B
//   save_loop FOLDER loop       saves url.dat and koushin.ini without end; prints "ready" after the
//                               first complete save of both

#include "app/Settings.h"
#include "core/FileText.h"
#include "pages/PageTable.h"

#include <QDir>
#include <QFileInfo>

#include <cstdio>
#include <cstring>

namespace koushin::test {
namespace {

using C = PageTable::Column;

// Large, and different in every row and in length, so that any mix of the two shows.
void fill(PageTable& table, char version, int titleLength)
{
    for (int r = 1; r <= PageTable::kEntryRows; ++r) {
        const QString n = QString::number(r);
        table.AddEntry(u'T' + n + QString(titleLength, QChar::fromLatin1(version)),
                       QStringLiteral("http://example.invalid/") + version + n,
                       QStringLiteral("http://example.invalid/") + version + n + QStringLiteral("/updates"));
        table.SetCell(C::Updated, r, QStringLiteral("0%1-Jan-2001 09:00:00").arg(version == 'A' ? 1 : 2));
    }
}

// Other sections the settings file keeps through every save.
QByteArray settingsSeed()
{
    QByteArray seed = "; kept through every save\r\n[Other]\r\n";
    for (int i = 0; i < 2000; ++i)
        seed += "key" + QByteArray::number(i) + "=value " + QByteArray::number(i) + "\r\n";
    return seed + "[Main]\r\n";
}

Settings settings(char version, const QString& folder)
{
    return {.path = folder + QStringLiteral("/report-") + version + QString(4000, QChar::fromLatin1(version)),
            .checked = version == 'A'};
}

int run(const QString& folder, const char* mode)
{
    PageTable a, b;
    fill(a, 'A', 1000);
    fill(b, 'B', 1500);
    const QDir dir(folder);
    if (std::strcmp(mode, "versions") == 0) {
        a.SaveList(dir.filePath("url.A"));
        b.SaveList(dir.filePath("url.B"));
        for (const char version : {'A', 'B'}) {
            const QString ini = dir.filePath(QStringLiteral("ini.") + version);
            replaceFile(ini, settingsSeed());
            WriteSettings(ini, settings(version, folder));
        }
        return 0;
    }
    const QString list = dir.filePath("url.dat");
    const QString ini = dir.filePath("koushin.ini");
    if (!QFileInfo::exists(ini))
        replaceFile(ini, settingsSeed());
    for (long i = 0;; ++i) {
        const bool first = i % 2 == 0;
        (first ? a : b).SaveList(list);
        WriteSettings(ini, settings(first ? 'A' : 'B', folder));
        if (i == 0) {
            std::puts("ready");
            std::fflush(stdout);
        }
    }
}

} // namespace
} // namespace koushin::test

int main(int argc, char** argv)
{
    if (argc != 3) {
        std::fputs("usage: save_loop FOLDER versions|loop\n", stderr);
        return 2;
    }
    try {
        return koushin::test::run(QString::fromLocal8Bit(argv[1]), argv[2]);
    } catch (const std::exception& e) {
        std::fprintf(stderr, "save_loop: %s\n", e.what());
        return 1;
    }
}
