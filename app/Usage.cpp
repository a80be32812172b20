/*
 * Builds the help and version texts as whole strings ending in a line break and leaves the
 * printing to the caller; the version is fixed at compile time, while the help is filled in from
 * the ProgramFiles it is given.
 */
#include "app/Usage.h"

#include <QDir>
#include <QFileInfo>

namespace koushin {

QString VersionText()
{
    // Adjacent literals are joined by the compiler, so KOUSHIN_VERSION must be defined as a quoted
    // string.
    return QStringLiteral("koushin " KOUSHIN_VERSION "\n");
}

QString UsageText(const ProgramFiles& files)
{
    // Without its folder: /opt/koushin/koushin shows as koushin.
    const QString name = QFileInfo(files.program).fileName();
    // The three values go in together in one pass, so a "%2" inside a folder's name stays as it
    // is. The list's name, the line limit and the exit statuses are fixed text here and must be
    // kept in step by hand.
    return QStringLiteral(
               "使い方: %1 [/s [--changes] | --import ﾌｧｲﾙ | --export ﾌｧｲﾙ | --help | --version]\n"
               "\n"
               "登録したﾎｰﾑﾍﾟｰｼﾞの更新日時 (Last-Modified) を取得して日本時間 (+9 時間) で一覧に表示し、\n"
               "前回から変わったﾍﾟｰｼﾞに「Update!」の印を付けます。\n"
               "\n"
               "  (引数なし)   ｳｨﾝﾄﾞｳを開きます\n"
               "  /s           ｳｨﾝﾄﾞｳを出さずに一度だけ確認し、出力がｵﾝなら結果をﾌｧｲﾙに書いて終了します。\n"
               "               前回知らせてから更新されたﾍﾟｰｼﾞを標準出力に、ﾒｯｾｰｼﾞを標準ｴﾗｰ出力に出します\n"
               "  /s --changes 同じく確認し、更新されたﾍﾟｰｼﾞの行の後に、変わったところを字下げして出します\n"
               "               (1 ﾍﾟｰｼﾞ 5 行まで。残りは件数)\n"
               "  --import ﾌｧｲﾙ\n"
               "               ﾌﾞﾗｳｻﾞのﾌﾞｯｸﾏｰｸ (HTML)、OPML、ｱﾄﾞﾚｽを 1 行に 1 つ並べたﾃｷｽﾄから、ﾘｽﾄにない\n"
               "               Webﾍﾟｰｼﾞを追加します (ﾀｲﾄﾙのないﾍﾟｰｼﾞはﾍﾟｰｼﾞのﾀｲﾄﾙで)。追加した件数を標準出力に、\n"
               "               追加しなかったﾍﾟｰｼﾞとその理由を標準ｴﾗｰ出力に出します\n"
               "  --export ﾌｧｲﾙ\n"
               "               ﾘｽﾄを名前の終わりの形式 (.html ﾌﾞｯｸﾏｰｸ、.opml、.txt) で書き出します\n"
               "  --help       この説明を表示します\n"
               "  --version    ﾊﾞｰｼﾞｮﾝを表示します\n"
               "\n"
               "ﾌｧｲﾙ: 設定 %2 と一覧 url.dat は %3 にあります。\n"
               "  実行ﾌｧｲﾙのﾌｫﾙﾀﾞの名前が bin のときは $XDG_CONFIG_HOME/koushin/ (既定は ~/.config/koushin/)、\n"
               "  それ以外は実行ﾌｧｲﾙと同じﾌｫﾙﾀﾞです。\n"
               "\n"
               "終了ｺｰﾄﾞ: 0 正常終了。1 /s の確認が失敗したか、実行できなかったか、取得できないﾍﾟｰｼﾞを飛ばしたとき。\n"
               "  --import と --export では、ﾌｧｲﾙを読み書きできなかったか、ｳｨﾝﾄﾞｳが開いているとき (何も変えません)。\n")
        .arg(name, QFileInfo(files.iniPath).fileName(), QDir::toNativeSeparators(files.filesDir));
}

} // namespace koushin
