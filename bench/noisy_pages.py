#!/usr/bin/env python3
"""Loopback web server for bench/change: Japanese pages of 28-61 KB with no ETag and no
Last-Modified, so a client can tell a change only by their text.

  noisy_pages.py --log FILE
      Prints "port N" once it listens on 127.0.0.1, then serves until killed:
      /noisy/KIND/I  page I with noise of one KIND, changing by itself (nothing else ever does):
                     counter  a visitor counter, one more on every load
                     clock    the time of day to the second (Japan time)
                     relative relative times (「12分前」) that move from one check to the next
                     token    a session token, new on every load
                     banner   one of three banners at random on every load
      /plain/I       an ordinary page I, which changes for real on every check (a news item
                     added, a price changed)
      /round/R       not a page: the checks that follow are check R (relative times, plain pages)
      The body is sent gzip-compressed when the request accepts it, as most servers do. Each page
      request appends "ROUND PATH STATUS BYTES" to the log (BYTES: status line, header and body
      as written), flushed before the answer goes.

  noisy_pages.py --describe N
      Prints what pages 1 to N are like: "28.0-61.0 KB, mean 44.6 KB (11.2 KB gzip-compressed),
      35% of it text, mean 5200 characters": the text as a reader sees it, roughly (no tags, scripts,
      styles; white space collapsed).
"""

import argparse
import email.utils
import gzip
import http.server
import random
import re
import secrets
import sys
import threading
import time

KINDS = ("counter", "clock", "relative", "token", "banner")
BANNERS = ("冬の大感謝祭 全品ポイント5倍", "新規会員登録で500円クーポン進呈", "送料無料キャンペーン実施中")

# Words drawn with a long-tailed frequency from one vocabulary, as a language's are: text that
# compresses about as real Japanese does, never a few sentences repeated.
KANJI = ("日本人時間年月前後上下中大小新古会社学校生活電話国語文化自然気持手足目口心体力山川"
         "田町村駅道店品物料理食事飲水火木金土曜週今明朝昼夜早遅高安長短多少強弱明暗白黒赤青"
         "東西南北右左外内出入開閉始終発表通知確認更新情報記事案内予約利用規約問合先方法場所"
         "地域天気温度季節春夏秋冬雨雪風花海空星光音楽映画写真旅行計画経験意見理由結果必要重"
         "要特別普通最近将来過去現在世界社会経済政治教育研究技術開発製品価格販売購入注文送配")
HIRAGANA = "あいうえおかきくけこさしすせそたちつてとなにぬねのはひふへほまみむめもやゆよらりるれろわをん"
KATAKANA = "アイウエオカキクケコサシスセソタチツテトナニヌネノハヒフヘホマミムメモヤユヨラリルレロワン"
PARTICLES = ("は", "が", "を", "に", "で", "と", "の", "も", "から", "まで", "より", "へ")
ENDINGS = ("です。", "ます。", "でした。", "ました。", "しています。", "となります。", "ください。")


def vocabulary(rng, size=4000):
    words = []
    for _ in range(size):
        kind = rng.random()
        if kind < 0.6:
            word = "".join(rng.choice(KANJI) for _ in range(rng.choice((1, 2, 2, 2, 3))))
            if rng.random() < 0.4:
                word += "".join(rng.choice(HIRAGANA) for _ in range(rng.randint(1, 3)))
        elif kind < 0.85:
            word = "".join(rng.choice(KATAKANA) for _ in range(rng.randint(3, 6)))
            if rng.random() < 0.3:
                word += "ー"
        else:
            word = "".join(rng.choice(HIRAGANA) for _ in range(rng.randint(2, 4)))
        words.append(word)
    return words


WORDS = vocabulary(random.Random(1))
WEIGHTS = [1 / (rank + 10) for rank in range(len(WORDS))]


def sentence(rng):
    parts = []
    for word in rng.choices(WORDS, WEIGHTS, k=rng.randint(4, 9)):
        parts.append(word + rng.choice(PARTICLES) + ("、" if rng.random() < 0.15 else ""))
    return "".join(parts) + rng.choice(WORDS) + rng.choice(ENDINGS)


def words(rng, lo, hi):
    return "".join(rng.choices(WORDS, WEIGHTS, k=rng.randint(lo, hi)))


STYLE = "\n".join(
    f".c{n}, .wp-block-{n} > .inner {{ margin: {n % 7}px {n % 5}em; padding: 0 {n % 3}px; color: #{n * 2654435761 % 0xffffff:06x}; }}"
    for n in range(80))
SCRIPT = "\n".join(
    f"  w.dataLayer.push({{event: 'v{n}', page: d.location.pathname, t: Date.now() + {n}}});" for n in range(40))
MENU = ("ホーム", "お知らせ", "製品情報", "価格表", "店舗案内", "よくある質問", "会社概要", "採用情報", "お問い合わせ")


def link(rng, text):
    return f'<a href="/category/{rng.randint(1, 40)}/{rng.randint(1000, 99999)}/" class="internal-link">{text}</a>'


def paragraph(rng):
    sentences = [sentence(rng) for _ in range(rng.randint(1, 3))]
    if rng.random() < 0.5:
        sentences.insert(rng.randint(0, len(sentences)), link(rng, words(rng, 1, 3)))
    return (f'<div class="wp-block-group is-layout-constrained"><div class="wp-block-group__inner-container">'
            f'<p class="c{rng.randint(0, 79)} has-text-align-left">{"".join(sentences)}</p></div></div>\n')


def page(number, version, size):
    """Page NUMBER as of VERSION, about SIZE bytes, with {NOISE} and {WHEN0}..{WHEN2} to fill.
    Markup as a CMS writes it (nested blocks, classes, links, inline styles and scripts), about a
    third of the bytes the text a reader sees."""
    rng = random.Random(number)
    title = words(rng, 2, 4)
    menu = "".join(
        f'<li class="menu-item menu-item-type-post_type menu-item-has-children"><a href="/{n}/">{item}</a>'
        f'<ul class="sub-menu">{"".join(f"<li class=menu-item><a href=/{n}/{m}/>{words(rng, 1, 2)}</a></li>" for m in range(4))}</ul></li>'
        for n, item in enumerate(MENU))
    news = [f'<li class="news-item"><span class="when">{{WHEN{n}}}</span> {link(rng, words(rng, 3, 6) + "のお知らせ")}</li>'
            for n in range(3)]
    news += [f'<li class="news-item"><span class="when">2026年{rng.randint(1, 12)}月{rng.randint(1, 28)}日</span> '
             f'{link(rng, words(rng, 3, 6) + "について")}</li>' for n in range(3, 10)]
    # The real change: a news item for each version, and one price moved.
    news[3:3] = [f'<li class="news-item"><span class="when">2027年1月{v}日</span> <a href="/news/v{v}">第{v}版を公開しました</a></li>'
                 for v in range(2, version + 1)]
    rows = "".join(
        f'<tr class="row-{n}"><td class="name">{words(rng, 1, 3)}</td>'
        f'<td class="price" data-sku="{rng.randint(10**7, 10**8)}">¥{(rng.randint(5, 300) * 100 + (1000 * version if n == 0 else 0)):,}</td>'
        f'<td class="stock">{rng.choice(("在庫あり", "残りわずか", "予約受付中"))}</td></tr>' for n in range(15))
    ranking = "".join(
        f'<li class="ranking-item"><a href="/item/{rng.randint(1000, 9999)}/"><img src="/img/thumb/{rng.randint(1000, 9999)}.webp" '
        f'width="80" height="80" loading="lazy" alt="{words(rng, 1, 2)}"><span class="title">{words(rng, 2, 4)}</span></a></li>'
        for _ in range(10))
    head = (f'<!DOCTYPE html>\n<html lang="ja">\n<head>\n<meta charset="utf-8">\n<title>{title} | サンプル商店</title>\n'
            '<meta name="viewport" content="width=device-width, initial-scale=1">\n'
            + "".join(f'<meta property="og:{k}" content="{v}">\n' for k, v in (
                ("title", title), ("type", "article"), ("url", f"https://shop.example.jp/{number}/"),
                ("image", f"https://shop.example.jp/img/og/{number}.png"), ("site_name", "サンプル商店"), ("locale", "ja_JP")))
            + f'<link rel="canonical" href="https://shop.example.jp/{number}/">\n'
            f'<link rel="stylesheet" href="/wp-content/themes/shop/style.css?ver=6.4.{number}" media="all">\n'
            f'<style id="global-styles-inline-css">\n{STYLE}\n</style>\n'
            f'<script type="application/ld+json">{{"@context":"https://schema.org","@type":"Article","headline":"{title}",'
            f'"datePublished":"2026-12-{number % 28 + 1:02d}","publisher":{{"@type":"Organization","name":"サンプル商店"}}}}</script>\n'
            f'<script>\n(function (w, d) {{\n  w.dataLayer = w.dataLayer || [];\n{SCRIPT}\n}})(window, document);\n</script>\n'
            '</head>\n<body class="page-template-default page wp-custom-logo">\n'
            '<header class="site-header" role="banner"><div class="site-branding"><a href="/" class="custom-logo-link" rel="home">'
            '<img src="/img/logo.svg" class="custom-logo" alt="サンプル商店" width="240" height="60"></a></div>\n'
            f'<nav class="global-nav" aria-label="メインメニュー"><ul id="menu-main" class="menu">{menu}</ul></nav></header>\n{{NOISE}}\n'
            '<div class="site-content"><main id="main" class="content-area">\n<article class="post type-page status-publish hentry">\n'
            f'<h1 class="entry-title">{title}</h1>\n<p class="updated">最終更新日 2026年12月{number % 28 + 1}日</p>\n'
            '<div class="entry-content">\n')
    tail = ('</div>\n'
            f'<h2 class="wp-block-heading">新着情報</h2>\n<ul class="news">{"".join(news)}</ul>\n'
            '<h2 class="wp-block-heading">価格表</h2>\n<figure class="wp-block-table"><table class="price-list">'
            f'<thead><tr><th>商品名</th><th>価格 (税込)</th><th>在庫</th></tr></thead><tbody>{rows}</tbody></table></figure>\n'
            f'</article>\n</main>\n<aside class="widget-area"><h2 class="widget-title">人気ランキング</h2><ol class="ranking">{ranking}</ol></aside></div>\n'
            f'<footer class="site-footer"><nav class="footer-nav"><ul>{"".join(f"<li><a href=/{n}/>{item}</a></li>" for n, item in enumerate(MENU))}</ul></nav>'
            '<p class="copyright">© 2026 サンプル商店 All rights reserved.</p></footer>\n'
            '<script src="/wp-includes/js/jquery/jquery.min.js?ver=3.7.1" id="jquery-core-js"></script>\n</body>\n</html>\n')
    sections = []
    length = len(head.encode()) + len(tail.encode())
    while length < size:
        section = (f'<section class="wp-block-{rng.randint(0, 79)}"><div class="inner">\n<h2 class="wp-block-heading">{words(rng, 2, 4)}</h2>\n'
                   f'{"".join(paragraph(rng) for _ in range(rng.randint(2, 4)))}</div></section>\n')
        sections.append(section)
        length += len(section.encode())
    return head + "".join(sections) + tail


def size_of(number):
    return (28 + number * 7 % 33) * 1024  # 28 to 60 KB and what the last section adds, spread over the list


class Pages:
    def __init__(self, log):
        self.log = log
        self.lock = threading.Lock()
        self.round = 1
        self.loads = {}
        self.cache = {}

    def template(self, number, version):
        key = (number, version)
        if key not in self.cache:
            self.cache[key] = page(number, version, size_of(number))
        return self.cache[key]

    def body(self, kind, number, now):
        with self.lock:
            load = self.loads[(kind, number)] = self.loads.get((kind, number), 0) + 1
            current = self.round
        html = self.template(number, current if kind == "plain" else 1)
        jst = time.gmtime(now + 9 * 3600)
        noise, when = "", [f"2026年12月{n + 20}日" for n in range(3)]
        if kind == "counter":
            noise = f'<p class="counter">あなたは {12345 + load} 人目のお客様です</p>'
        elif kind == "clock":
            noise = f'<p class="clock">現在時刻 {time.strftime("%Y/%m/%d %H:%M:%S", jst)}</p>'
        elif kind == "relative":
            when = [f"{(current * 7 + 3) % 50 + 2}分前", f"{current % 20 + 2}時間前", "昨日"]
        elif kind == "token":
            noise = f'<p class="session">セッションID: {secrets.token_hex(16)}</p>'
        elif kind == "banner":
            noise = f'<div class="banner"><p>{random.Random(f"{number}:{load}").choice(BANNERS)}</p></div>'
        for n, text in enumerate(when):
            html = html.replace(f"{{WHEN{n}}}", text)
        return html.replace("{NOISE}", noise).encode()


class Handler(http.server.BaseHTTPRequestHandler):
    protocol_version = "HTTP/1.1"

    def do_GET(self):
        pages = self.server.pages
        parts = self.path.split("?", 1)[0].strip("/").split("/")
        if len(parts) == 2 and parts[0] == "round" and parts[1].isdigit():
            with pages.lock:
                pages.round = int(parts[1])
            return self.answer(200, b"", log=False)
        if (len(parts) == 3 and parts[0] == "noisy" and parts[1] in KINDS and parts[2].isdigit()
                or len(parts) == 2 and parts[0] == "plain" and parts[1].isdigit()):
            kind = parts[1] if parts[0] == "noisy" else "plain"
            return self.answer(200, pages.body(kind, int(parts[-1]), time.time()))
        self.answer(404, b"not found\n")

    def answer(self, status, body, log=True):
        fields = [("Date", email.utils.formatdate(usegmt=True)), ("Content-Type", "text/html; charset=utf-8"),
                  ("Cache-Control", "no-cache"), ("Vary", "Accept-Encoding")]
        if body and "gzip" in self.headers.get("Accept-Encoding", ""):
            body = gzip.compress(body, 6)
            fields.append(("Content-Encoding", "gzip"))
        fields.append(("Content-Length", str(len(body))))
        head = f"HTTP/1.1 {status} {self.responses[status][0]}\r\n" + "".join(f"{k}: {v}\r\n" for k, v in fields)
        answer = head.encode() + b"\r\n" + body
        if log:
            pages = self.server.pages
            with pages.lock:
                pages.log.write(f"{pages.round} {self.path} {status} {len(answer)}\n")
                pages.log.flush()
        self.wfile.write(answer)
        self.wfile.flush()

    def log_message(self, *args):
        pass


def describe(count):
    sizes, packed, texts, chars = [], 0, 0, 0
    for number in range(1, count + 1):
        html = page(number, 1, size_of(number))
        text = re.sub(r"<(script|style)[^>]*>.*?</\1>", " ", html, flags=re.S)
        text = re.sub(r"\s+", " ", re.sub(r"<[^>]*>", " ", text)).strip()
        sizes.append(len(html.encode()))
        packed += len(gzip.compress(html.encode(), 6))
        texts += len(text.encode())
        chars += len(text)
    print(f"{min(sizes) / 1024:.1f}-{max(sizes) / 1024:.1f} KB, mean {sum(sizes) / count / 1024:.1f} KB "
          f"({packed / count / 1024:.1f} KB gzip-compressed), {100 * texts / sum(sizes):.0f}% of it text, "
          f"mean {chars / count:.0f} characters")


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--log")
    parser.add_argument("--describe", type=int)
    args = parser.parse_args()
    if args.describe:
        return describe(args.describe)
    server = http.server.ThreadingHTTPServer(("127.0.0.1", 0), Handler)
    server.daemon_threads = True
    server.pages = Pages(open(args.log, "a", encoding="utf-8"))
    print(f"port {server.server_address[1]}", flush=True)
    server.serve_forever()


if __name__ == "__main__":
    sys.exit(main())
