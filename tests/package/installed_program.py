#!/usr/bin/env python3
"""Checks the program a Debian package holds, unpacked with dpkg -x into a scratch root, or the one
installed (--installed, as the autopkgtest has it); run by check-installed, under xvfb-run and
dbus-run-session:
- the package: its files (README.md in its doc folder among them), one version in --version, the manual pages and the AppStream data, and a
  menu entry and AppStream data that their validators accept;
- installed (/usr/bin/koushin): --help and --version without a display; `/s` without a display, with
  no settings file (exit 1, naming the settings file in ~/.config/koushin/) and with one (a check
  against a loopback server, the report in ~/.config/koushin/); the window registers a page and
  writes both files into ~/.config/koushin/ when it closes; --import makes them there, --export writes them out;
- the same program copied into a writable folder of its own: the files stay beside it.
Each check runs with a fresh HOME. Prints "N passed, N failed"."""

import functools
import gzip
import http.server
import os
import re
import shutil
import subprocess
import sys
import tempfile
import threading
import time

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), ".."))
sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import desktop_entry  # noqa: E402
import xvfb_smoke  # noqa: E402  (the window helpers: X requests, the accessibility bus)
from xvfb_smoke import Failure, wait_for  # noqa: E402

INI = "koushin.ini"
WM_CLASS = "koushin"
LIST = "url.dat"
# Sun, 06 Nov 1994 08:49:37 GMT, the page's time as the loopback server sends it.
PAGE_TIME = 784111777
PAGE_TIME_JST = "06-Nov-1994 17:49:37"


class Quiet(http.server.SimpleHTTPRequestHandler):
    def log_message(self, *args):
        pass


def serve(folder):
    """A loopback web server for `folder`, which sends each file's time as Last-Modified."""
    server = http.server.ThreadingHTTPServer(("127.0.0.1", 0), functools.partial(Quiet, directory=folder))
    threading.Thread(target=server.serve_forever, daemon=True).start()
    return server


def environment(home, display):
    """A user's environment: a fresh HOME, no proxy, and with or without the X server."""
    env = {k: v for k, v in os.environ.items()
           if k not in ("QT_QPA_PLATFORM", "WAYLAND_DISPLAY", "XDG_CONFIG_HOME", "DISPLAY", "XAUTHORITY",
                        "DBUS_SESSION_BUS_ADDRESS") and not k.lower().endswith("_proxy")}
    env.update({"HOME": home, "no_proxy": "*"})
    if display:
        for k in ("DISPLAY", "XAUTHORITY", "DBUS_SESSION_BUS_ADDRESS"):
            if k in os.environ:
                env[k] = os.environ[k]
    return env


def run(program, args, home, display=False):
    return subprocess.run([program, *args], env=environment(home, display), capture_output=True, timeout=60)


def said(result):
    return (f"exit {result.returncode}, stdout {result.stdout.decode(errors='replace')[-2000:]!r}, "
            f"stderr {result.stderr.decode(errors='replace')[-2000:]!r}")


class Setting:
    """One way of having the program: `program` and the folder `files` where its files must land,
    `elsewhere` the folder where they must not."""

    def __init__(self, name, program, files, elsewhere):
        self.name, self.program, self.files, self.elsewhere = name, program, files, elsewhere

    def nothing_elsewhere(self):
        strays = [f for f in (INI, LIST) if os.path.exists(os.path.join(self.elsewhere, f))]
        if strays:
            raise Failure(f"{', '.join(strays)} written in {self.elsewhere}, not in {self.files}")


def package_holds_its_files(root, version):
    wanted = ["usr/bin/koushin", "usr/share/applications/example.koushin.koushin.desktop",
              "usr/share/icons/hicolor/scalable/apps/koushin.svg",
              "usr/share/man/man1/koushin.1.gz", "usr/share/man/ja/man1/koushin.1.gz",
              "usr/share/doc/koushin/copyright",
              "usr/lib/systemd/user/koushin-check.service", "usr/lib/systemd/user/koushin-check.timer"]
    wanted += [f"usr/share/icons/hicolor/{n}x{n}/apps/koushin.png" for n in (16, 32, 48, 64, 128, 256)]
    missing = [f for f in wanted if not os.path.isfile(os.path.join(root, f))]
    readme = os.path.join(root, "usr/share/doc/koushin/README.md")
    if not os.path.isfile(readme) and not os.path.isfile(readme + ".gz"):
        missing.append("usr/share/doc/koushin/README.md")
    ours = "example.koushin.koushin.metainfo.xml"
    metainfo = [f for f in os.listdir(os.path.join(root, "usr/share/metainfo")) if f.endswith(".metainfo.xml")]
    # Installed, the folder holds other packages' files too (appstream's own, say).
    if missing or ours not in metainfo or (root != "/" and len(metainfo) != 1):
        raise Failure(f"missing: {missing}, AppStream files: {metainfo}")
    desktop = os.path.join(root, "usr/share/applications/example.koushin.koushin.desktop")
    metainfo = os.path.join(root, "usr/share/metainfo", ours)
    complaints = desktop_entry.complaints(desktop)
    if complaints is None or complaints:
        raise Failure(f"desktop-file-validate: {complaints if complaints is not None else 'not installed'}")
    checked = subprocess.run(["appstreamcli", "validate", "--no-net", metainfo], capture_output=True, text=True)
    if checked.returncode != 0:
        raise Failure(f"appstreamcli validate: {checked.stdout}{checked.stderr}")
    entry = open(desktop, encoding="utf-8").read()
    if "\nExec=koushin\n" not in entry or "\nTryExec=koushin\n" not in entry or \
            f"\nStartupWMClass={WM_CLASS}\n" not in entry or "\nX-GNOME-SingleWindow=true\n" not in entry:
        raise Failure(f"the menu entry does not start koushin from the PATH as a single window of class {WM_CLASS}:\n{entry}")
    unit = open(os.path.join(root, "usr/lib/systemd/user/koushin-check.service")).read()
    if "\nExecStart=/usr/bin/koushin /s\n" not in unit:
        raise Failure(f"the check service does not run /usr/bin/koushin /s:\n{unit}")
    shown = {
        "the English manual": gzip.open(os.path.join(root, "usr/share/man/man1/koushin.1.gz"), "rt").readline(),
        "the Japanese manual": gzip.open(os.path.join(root, "usr/share/man/ja/man1/koushin.1.gz"), "rt").readline(),
        "the AppStream release": open(metainfo, encoding="utf-8").read(),
    }
    wrong = [what for what, text in shown.items()
             if f'"koushin {version}"' not in text and f'<release version="{version}"' not in text]
    if wrong:
        raise Failure(f"not version {version}: {', '.join(wrong)}")


def version_option(setting, version, home):
    result = run(setting.program, ["--version"], home)
    if result.returncode != 0 or result.stdout != f"koushin {version}\n".encode():
        raise Failure(f"expected 'koushin {version}' and exit 0; {said(result)}")


def help_option(setting, version, home):
    result = run(setting.program, ["--help"], home)
    text = result.stdout.decode(errors="replace")
    if result.returncode != 0 or "/s" not in text or not re.search("[\u3040-\u30ff\u4e00-\u9fff\uff61-\uff9f]", text):
        raise Failure(f"expected a Japanese usage naming /s and exit 0; {said(result)}")


def silent_run_without_settings(setting, version, home):
    result = run(setting.program, ["/s"], home)
    ini = os.path.join(setting.files, INI)
    if result.returncode != 1 or ini.encode() not in result.stderr:
        raise Failure(f"expected exit 1 and a message naming {ini}; {said(result)}")
    setting.nothing_elsewhere()


def silent_run_checks_a_page(setting, version, home):
    pages = tempfile.mkdtemp(prefix="koushin-pages-")
    page = os.path.join(pages, "diary.html")
    open(page, "w").write("<p>diary</p>\n")
    os.utime(page, (PAGE_TIME, PAGE_TIME))
    server = serve(pages)
    try:
        url = f"http://127.0.0.1:{server.server_address[1]}/diary.html"
        listing = f"日記,,{url},{url}\r\n".encode()
        os.makedirs(setting.files, exist_ok=True)
        open(os.path.join(setting.files, INI), "wb").write(b"[Main]\r\nPATH=report.txt\r\nCHECKED=1\r\n")
        open(os.path.join(setting.files, LIST), "wb").write(listing)
        result = run(setting.program, ["/s"], home)
    finally:
        server.shutdown()
        shutil.rmtree(pages, ignore_errors=True)
    report = os.path.join(setting.files, "report.txt")
    line = f"日記,{url},{PAGE_TIME_JST}".encode()
    written = open(report, "rb").read() if os.path.exists(report) else None
    if result.returncode != 0 or written is None or line not in written:
        raise Failure(f"expected exit 0 and {line!r} in {report} (holds {written!r}); {said(result)}")
    if open(os.path.join(setting.files, LIST), "rb").read() != listing:
        raise Failure("the unattended check changed the list")


def import_then_export(setting, version, home):
    """A first --import makes the files where they belong; --export writes them out again."""
    scratch = tempfile.mkdtemp(prefix="koushin-import-")
    try:
        pages = os.path.join(scratch, "pages.txt")
        open(pages, "w", encoding="utf-8").write("日記\thttp://127.0.0.1:9/diary\njavascript:void(0)\n")
        result = run(setting.program, ["--import", pages], home)
        listing = os.path.join(setting.files, LIST)
        written = open(listing, "rb").read() if os.path.exists(listing) else None
        if result.returncode != 0 or b"1 " not in result.stdout or \
                written != "日記,,http://127.0.0.1:9/diary,http://127.0.0.1:9/diary\r\n".encode() or \
                not os.path.exists(os.path.join(setting.files, INI)):
            raise Failure(f"expected the page in {listing} (holds {written!r}) and a settings file; {said(result)}")
        exported = os.path.join(scratch, "out.opml")
        result = run(setting.program, ["--export", exported], home)
        text = open(exported, encoding="utf-8").read() if os.path.exists(exported) else ""
        if result.returncode != 0 or 'htmlUrl="http://127.0.0.1:9/diary"' not in text:
            raise Failure(f"expected the page in {exported} (holds {text!r}); {said(result)}")
    finally:
        shutil.rmtree(scratch, ignore_errors=True)
    setting.nothing_elsewhere()


def window_registers_a_page(setting, version, home):
    import pyatspi

    started = time.monotonic()
    env = environment(home, display=True)
    env["QT_LINUX_ACCESSIBILITY_ALWAYS_ON"] = "1"
    process = subprocess.Popen([setting.program], env=env, stderr=subprocess.PIPE)
    try:
        windows = wait_for("the main window", lambda: list(xvfb_smoke.windows_titled(xvfb_smoke.TITLE))
                           or process.poll() is not None)
        if windows is True:
            raise Failure(f"the program ended at once: {process.communicate()[1]!r}")
        print(f"  the window showed {(time.monotonic() - started) * 1000:.0f} ms after the start")
        # The desktop matches the window to its menu entry by this class.
        wm_class = subprocess.run(["xprop", "-id", hex(windows[0]), "WM_CLASS"], capture_output=True, text=True).stdout
        if not wm_class.rstrip().endswith(f', "{WM_CLASS}"'):
            raise Failure(f"the window's class is not the menu entry's StartupWMClass={WM_CLASS}: {wm_class}")
        app = wait_for("the program on the accessibility bus", lambda: xvfb_smoke.accessible_app(pyatspi))
        xvfb_smoke.press_key(windows[0], 0xFF63)  # Insert: register a page
        dialog = wait_for("the entry dialog", lambda: next(
            (d for d in xvfb_smoke.descendants(app, "dialog", 2) if d.name == "ﾎｰﾑﾍﾟｰｼﾞ登録画面"), None))
        fields = list(xvfb_smoke.descendants(dialog, "text", 2))
        if len(fields) != 3:
            raise Failure(f"the entry dialog has {len(fields)} text fields, not 3")
        for field, text in zip(fields, ("日記", "http://127.0.0.1:9/diary", "http://127.0.0.1:9/new")):
            field.queryEditableText().setTextContents(text)
        ok = next((b for b in xvfb_smoke.descendants(dialog, "push button", 2) if b.name == "OK"), None)
        if ok is None:
            raise Failure("the entry dialog has no OK button")
        ok.queryAction().doAction(0)
        wait_for("the entry dialog to close", lambda: not list(xvfb_smoke.windows_titled("ﾎｰﾑﾍﾟｰｼﾞ登録画面")))
    except BaseException:
        process.kill()
        process.wait()
        raise
    code = xvfb_smoke.close(process, windows)
    listing = os.path.join(setting.files, LIST)
    written = open(listing, "rb").read() if os.path.exists(listing) else None
    if code != 0 or not os.path.exists(os.path.join(setting.files, INI)) or \
            written != "日記,,http://127.0.0.1:9/diary,http://127.0.0.1:9/new\r\n".encode():
        raise Failure(f"exit {code}, {listing} holds {written!r}, settings file there: "
                      f"{os.path.exists(os.path.join(setting.files, INI))}; "
                      f"stderr {process.stderr.read().decode(errors='replace')[-2000:]!r}")
    setting.nothing_elsewhere()


def main():
    package = sys.argv[1]
    scratch = tempfile.mkdtemp(prefix="koushin-package-")
    if package == "--installed":
        root = "/"
        version = subprocess.run(["dpkg-query", "-W", "-f=${Version}", "koushin"], check=True, capture_output=True,
                                 text=True).stdout.strip().split("-")[0]
    else:
        root = os.path.join(scratch, "root")
        subprocess.run(["dpkg-deb", "-x", package, root], check=True)
        version = subprocess.run(["dpkg-deb", "-f", package, "Version"], check=True, capture_output=True,
                                 text=True).stdout.strip().split("-")[0]
    installed = os.path.join(root, "usr/bin/koushin")
    own_folder = os.path.join(scratch, "koushin")
    os.makedirs(own_folder)
    shutil.copy(installed, own_folder)

    steps = [version_option, help_option, silent_run_without_settings, silent_run_checks_a_page,
             import_then_export, window_registers_a_page]
    checks = [("package_holds_its_files", lambda home: package_holds_its_files(root, version))]
    for name, program, in_home in (("installed", installed, True), ("own folder", os.path.join(own_folder, "koushin"), False)):
        for step in steps:
            def check(home, step=step, name=name, program=program, in_home=in_home):
                user_folder = os.path.join(home, ".config", "koushin")
                folder = os.path.dirname(program)
                if in_home:
                    setting = Setting(name, program, user_folder, folder)
                else:
                    setting = Setting(name, program, folder, user_folder)
                try:
                    step(setting, version, home)
                finally:
                    for f in (INI, LIST, "report.txt", "koushin.seen", "koushin.lock"):
                        if os.path.exists(os.path.join(folder, f)):
                            os.remove(os.path.join(folder, f))
            checks.append((f"{name}: {step.__name__}", check))

    failed = 0
    for name, check in checks:
        home = tempfile.mkdtemp(prefix="koushin-home-")
        try:
            check(home)
            print(f"ok: {name}")
        except (Failure, OSError, subprocess.SubprocessError) as failure:
            failed += 1
            print(f"FAIL: {name}: {failure}")
        finally:
            shutil.rmtree(home, ignore_errors=True)
    shutil.rmtree(scratch, ignore_errors=True)
    print(f"{len(checks) - failed} passed, {failed} failed")
    sys.exit(1 if failed else 0)


if __name__ == "__main__":
    main()
