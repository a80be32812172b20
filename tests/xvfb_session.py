#!/usr/bin/env python3
"""The window and the end of its session, each case on an X server of its own (Xvfb):
- SIGTERM, SIGHUP and SIGINT end the window as a close does: both files written, exit 0, also when
  nothing was changed (the close's save, not the saving of changes, wrote them);
- a page registered through the window's own dialog (keys typed into it) is in url.dat after
  SIGTERM, after SIGHUP, and after the X server was killed;
- started from a folder named bin, the window keeps its files in $XDG_CONFIG_HOME/koushin/ or
  ~/.config/koushin/ (made with mode 0700), nothing beside the program;
- a second start in the same folder brings the first window to the front (the stacking order as the
  X server sees it) and ends with exit 0, showing nothing;
- starts at the same instant in the same folder, two or several: one window, and every other start
  ends with exit 0 without showing anything (it reached the window once it listened);
- the window's check and `koushin /s` never overlap on one folder: a check asked for while a run
  holds koushin.unattended.lock asks nothing and says why in a box; a run started while the window
  checks waits for it, and then tells nothing the window found;
- a close never waits: twenty SIGTERMs, after a check and during one that waits for its page, each
  end the program within 200 ms.
Usage: xvfb_session.py <koushin binary>"""

import ctypes
import fcntl
import http.server
import os
import shutil
import signal
import stat
import subprocess
import sys
import tempfile
import threading
import time

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import own_x_server  # noqa: E402
from xvfb_smoke import TITLE, Failure, press_key, wait_for, windows_titled, x11  # noqa: E402

ENTRY_DIALOG = "ﾎｰﾑﾍﾟｰｼﾞ登録画面"
FIRST_FILES = {"koushin.ini": b"[Main]\r\nPATH=\r\nCHECKED=0\r\n", "url.dat": b""}
PAGE_LINE = b"t,,u,u\r\n"  # title "t", address "u", the update address left empty

x11.XCreateSimpleWindow.restype = ctypes.c_ulong
x11.XCreateSimpleWindow.argtypes = [ctypes.c_void_p, ctypes.c_ulong, ctypes.c_int, ctypes.c_int, ctypes.c_uint,
                                    ctypes.c_uint, ctypes.c_uint, ctypes.c_ulong, ctypes.c_ulong]
x11.XMapRaised.argtypes = [ctypes.c_void_p, ctypes.c_ulong]
x11.XQueryTree.argtypes = [ctypes.c_void_p, ctypes.c_ulong, ctypes.POINTER(ctypes.c_ulong),
                           ctypes.POINTER(ctypes.c_ulong), ctypes.POINTER(ctypes.POINTER(ctypes.c_ulong)),
                           ctypes.POINTER(ctypes.c_uint)]
x11.XFree.argtypes = [ctypes.c_void_p]


class XServer:
    """An Xvfb of our own (own_x_server), so that a case may kill it."""

    def __init__(self):
        try:
            self.process = own_x_server.start()
        except RuntimeError as failure:
            raise Failure(str(failure))
        self.display = self.process.display  # DISPLAY is set for the X helpers of this script

    def kill(self):
        own_x_server.kill(self.process)

    def stop(self):
        own_x_server.stop(self.process)


def stacking():
    """The top-level windows from the bottom up, as the X server stacks them."""
    display = x11.XOpenDisplay(None)
    root, parent = ctypes.c_ulong(), ctypes.c_ulong()
    children = ctypes.POINTER(ctypes.c_ulong)()
    count = ctypes.c_uint()
    x11.XQueryTree(display, x11.XDefaultRootWindow(display), ctypes.byref(root), ctypes.byref(parent),
                   ctypes.byref(children), ctypes.byref(count))
    order = [children[i] for i in range(count.value)]
    if children:
        x11.XFree(children)
    x11.XCloseDisplay(display)
    return order


def letters(text):
    return [ord(c) for c in text]


TAB, RETURN, INSERT, F5 = 0xFF09, 0xFF0D, 0xFF63, 0xFFC2


class Case:
    """The program in a folder of its own (or in <folder>/bin), with a home of its own."""

    def __init__(self, program, in_bin=False, config_home=False):
        self.root = tempfile.mkdtemp(prefix="koushin-session-")
        self.home = os.path.join(self.root, "home")
        os.mkdir(self.home)
        folder = os.path.join(self.root, "bin" if in_bin else "plain")
        os.mkdir(folder)
        self.program = os.path.join(folder, "koushin")
        shutil.copy(program, self.program)
        self.env = {k: v for k, v in os.environ.items()
                    if k not in ("QT_QPA_PLATFORM", "WAYLAND_DISPLAY", "XDG_CONFIG_HOME")}
        self.env["HOME"] = self.home
        # The window's socket goes with the case, also when the case kills the program.
        self.env["XDG_RUNTIME_DIR"] = os.path.join(self.root, "runtime")
        os.mkdir(self.env["XDG_RUNTIME_DIR"], 0o700)
        if config_home:
            self.env["XDG_CONFIG_HOME"] = os.path.join(self.root, "config")
            self.files = os.path.join(self.root, "config", "koushin")
        elif in_bin:
            self.files = os.path.join(self.home, ".config", "koushin")
        else:
            self.files = folder
        self.server = XServer()
        self.env["DISPLAY"] = self.server.display
        self.process = None

    def start(self):
        self.process = subprocess.Popen([self.program], env=self.env, stderr=subprocess.PIPE)
        found = wait_for("the main window", lambda: list(windows_titled(TITLE)) or self.process.poll() is not None)
        if found is True:
            raise Failure(f"the program ended at once: {self.process.communicate(timeout=10)[1]!r}")
        self.window = found[0]
        return self.window

    def register_page(self):
        press_key(self.window, INSERT)
        dialog = wait_for("the entry dialog", lambda: list(windows_titled(ENTRY_DIALOG)))[0]
        press_key(dialog, *letters("t"), TAB, *letters("u"), RETURN)
        wait_for("the entry dialog to close", lambda: not list(windows_titled(ENTRY_DIALOG)))

    def wait_end(self, what):
        try:
            code = self.process.wait(timeout=15)
        except subprocess.TimeoutExpired:
            self.process.kill()
            raise Failure(f"the program did not end after {what}")
        return code, self.process.stderr.read().decode(errors="replace")[-2000:]

    def read(self, name):
        path = os.path.join(self.files, name)
        return open(path, "rb").read() if os.path.exists(path) else None

    def close(self):
        if self.process is not None and self.process.poll() is None:
            self.process.kill()
            self.process.wait()
        self.server.stop()
        shutil.rmtree(self.root, ignore_errors=True)


def signal_saves_like_a_close(program, signal_number):
    def check():
        case = Case(program)
        try:
            case.start()
            os.kill(case.process.pid, signal_number)
            code, stderr = case.wait_end(signal.Signals(signal_number).name)
            found = {name: case.read(name) for name in FIRST_FILES}
            if code != 0 or found != FIRST_FILES:
                raise Failure(f"exit {code}, files {found}\n{stderr}")
        finally:
            case.close()
    check.__name__ = f"{signal.Signals(signal_number).name.lower()}_saves_like_a_close"
    return check


def sigterm_with_the_dialog_open(program):
    """The session may end while the entry dialog waits for its OK: the window still ends as a close does."""
    def check():
        case = Case(program)
        try:
            case.start()
            case.register_page()
            press_key(case.window, INSERT)
            wait_for("the entry dialog", lambda: list(windows_titled(ENTRY_DIALOG)))
            os.kill(case.process.pid, signal.SIGTERM)
            code, stderr = case.wait_end("SIGTERM")
            listing = case.read("url.dat")
            if code != 0 or listing != PAGE_LINE:
                raise Failure(f"exit {code}, url.dat {listing!r}\n{stderr}")
        finally:
            case.close()
    check.__name__ = "sigterm_with_the_dialog_open"
    return check


def registered_page_kept(program, how, **where):
    """Registers a page through the dialog, then ends the session `how`; url.dat must hold the page."""
    def check():
        case = Case(program, **where)
        try:
            case.start()
            case.register_page()
            if how == "kill the X server":
                # Saved soon after the change, and still whole once the display is gone.
                wait_for("the page in url.dat", lambda: case.read("url.dat") == PAGE_LINE)
                case.server.kill()
                code, stderr = case.wait_end(how)
            else:
                os.kill(case.process.pid, how)
                code, stderr = case.wait_end(signal.Signals(how).name)
                if code != 0:
                    raise Failure(f"exit {code}\n{stderr}")
            listing = case.read("url.dat")
            if listing != PAGE_LINE:
                raise Failure(f"url.dat {listing!r} in {case.files} (exit {code})\n{stderr}")
            if where:
                mode = stat.S_IMODE(os.stat(case.files).st_mode)
                beside = sorted(os.listdir(os.path.dirname(case.program)))
                if mode != 0o700 or beside != ["koushin"]:
                    raise Failure(f"{case.files} has mode {mode:o}; beside the program: {beside}")
        finally:
            case.close()
    name = how if isinstance(how, str) else signal.Signals(how).name.lower()
    check.__name__ = "page_kept_after_" + name.replace(" ", "_") + "".join(f"_{k}" for k in where)
    return check


def second_start_raises_first(program):
    def check():
        case = Case(program)
        display = None
        try:
            first = case.start()
            display = x11.XOpenDisplay(None)
            cover = x11.XCreateSimpleWindow(display, x11.XDefaultRootWindow(display), 0, 0, 1024, 768, 0, 0, 0)
            x11.XMapRaised(display, cover)
            x11.XSync(display, False)
            before = stacking()
            if before.index(cover) < before.index(first):
                raise Failure("the covering window is not on top")
            second = subprocess.run([case.program], env=case.env, capture_output=True, timeout=15)
            after = stacking()
            windows = list(windows_titled(TITLE))
            if second.returncode != 0 or windows != [first]:
                raise Failure(f"second start: exit {second.returncode}, windows {windows}, stderr {second.stderr!r}")
            if after.index(first) < after.index(cover):
                raise Failure("the first window was not raised above the covering one")
            print(f"the first window raised from {before.index(first)} to {after.index(first)} of {len(after)}")
        finally:
            if display:
                x11.XCloseDisplay(display)
            case.close()
    check.__name__ = "second_start_raises_first"
    return check


def starts_at_once(program, count, rounds):
    """`count` starts in one folder at the same instant, `rounds` times, each round on a fresh X server:
    exactly one window, and every other start ends with exit 0 while it is up, no box left behind."""
    def check():
        for round in range(rounds):
            case = Case(program)
            starts = []
            try:
                starts = [subprocess.Popen([case.program], env=case.env, stderr=subprocess.PIPE)
                          for _ in range(count)]
                wait_for("the main window", lambda: list(windows_titled(TITLE)), 20)

                def others_ended():
                    return sum(p.poll() is not None for p in starts) >= count - 1
                try:
                    wait_for(f"{count - 1} starts to end", others_ended, 15)
                except Failure:
                    pass
                ended = [p for p in starts if p.poll() is not None]
                running = [p for p in starts if p.poll() is None]
                windows = list(windows_titled(TITLE))
                codes = [p.returncode for p in ended]
                stderr = b"".join(p.stderr.read() for p in ended).decode(errors="replace")
                if len(running) != 1 or len(windows) != 1 or any(codes):
                    raise Failure(f"round {round + 1}: {len(running)} still running, {len(windows)} windows "
                                  f"titled {TITLE}, exits {codes}, stderr {stderr[-1000:]!r}")
                # The window ends as a close does, its socket gone with it.
                running[0].send_signal(signal.SIGTERM)
                running[0].wait(timeout=15)
                left = os.listdir(case.env["XDG_RUNTIME_DIR"])
                if left:
                    raise Failure(f"round {round + 1}: left in the runtime folder: {left}")
            finally:
                for p in starts:
                    if p.poll() is None:
                        p.kill()
                    p.wait()
                    p.stderr.close()
                case.close()
    check.__name__ = f"{count}_starts_at_once_{rounds}_times"
    return check


class SlowPage:
    """A page on loopback with a Last-Modified, answered `delay` seconds after each request."""

    def __init__(self, delay):
        self.asked, self.answered = [], []
        page = self

        class Handler(http.server.BaseHTTPRequestHandler):
            def do_GET(self):
                page.asked.append(time.monotonic())
                time.sleep(delay)
                body = b"page"
                self.send_response(200)
                self.send_header("Last-Modified", "Sun, 06 Nov 1994 08:49:37 GMT")
                self.send_header("Content-Length", str(len(body)))
                self.end_headers()
                self.wfile.write(body)
                page.answered.append(time.monotonic())

            def log_message(self, *args):
                pass

        self.server = http.server.ThreadingHTTPServer(("127.0.0.1", 0), Handler)
        threading.Thread(target=self.server.serve_forever, daemon=True).start()
        self.url = f"http://127.0.0.1:{self.server.server_address[1]}/a"

    def close(self):
        self.server.shutdown()
        self.server.server_close()


def checking_case(program, page):
    case = Case(program)
    case.env["no_proxy"] = "*"
    for name, content in [("koushin.ini", FIRST_FILES["koushin.ini"]),
                          ("url.dat", f"A,,{page.url},{page.url}\r\n".encode())]:
        with open(os.path.join(case.files, name), "wb") as f:
            f.write(content)
    return case


def window_check_refused_while_unattended_runs(program):
    def check():
        page = SlowPage(0)
        case = checking_case(program, page)
        held = None
        try:
            held = os.open(os.path.join(case.files, "koushin.unattended.lock"), os.O_RDWR | os.O_CREAT, 0o644)
            fcntl.flock(held, fcntl.LOCK_EX)  # as a run of koushin /s holds it
            window = case.start()
            press_key(window, F5)
            box = wait_for("the box", lambda: [w for w in windows_titled(TITLE) if w != window])[0]
            press_key(box, RETURN)
            wait_for("the box to close", lambda: list(windows_titled(TITLE)) == [window])
            time.sleep(1.0)
            if page.asked:
                raise Failure("the window checked while an unattended run held the lock")
            os.close(held)
            held = None
            press_key(window, F5)
            wait_for("the check once the run is over", lambda: page.answered)
            os.kill(case.process.pid, signal.SIGTERM)
            code, stderr = case.wait_end("SIGTERM")
            listing = case.read("url.dat")
            if code != 0 or b"06-Nov-1994 17:49:37" not in listing:
                raise Failure(f"exit {code}, url.dat {listing!r}\n{stderr}")
        finally:
            if held is not None:
                os.close(held)
            case.close()
            page.close()
    check.__name__ = "window_check_refused_while_unattended_runs"
    return check


def unattended_run_waits_for_window_check(program):
    def check():
        page = SlowPage(2)
        case = checking_case(program, page)
        try:
            window = case.start()
            press_key(window, F5)
            wait_for("the window's request", lambda: page.asked)
            run = subprocess.run([case.program, "/s"], env=case.env, capture_output=True, timeout=90)
            ended = time.monotonic()
            if run.returncode != 0 or run.stdout != b"" or len(page.asked) != 2:
                raise Failure(f"/s: exit {run.returncode}, stdout {run.stdout!r}, stderr {run.stderr!r}, "
                              f"{len(page.asked)} requests")
            if page.asked[1] < page.answered[0]:
                raise Failure("/s asked while the window's check was under way")
            print(f"/s ended {ended - page.answered[0]:.2f} s after the window's answer")
        finally:
            case.close()
            page.close()
    check.__name__ = "unattended_run_waits_for_window_check"
    return check


def closes_end_at_once(program, rounds=20, most_ms=200):
    """A close never waits: SIGTERM after a check, and during one whose page keeps the window waiting,
    each ends the program within `most_ms`."""
    def check():
        fast, slow = SlowPage(0), SlowPage(30)
        case = checking_case(program, fast)
        took = []
        try:
            listing = os.path.join(case.files, "url.dat")
            for n in range(rounds):
                during = n % 2 == 1
                page = slow if during else fast
                with open(listing, "wb") as f:
                    f.write(f"A,,{page.url},{page.url}\r\n".encode())
                asked = len(page.asked)
                window = case.start()
                press_key(window, F5)
                if during:
                    wait_for("the request", lambda: len(page.asked) > asked)
                else:
                    box = wait_for("the box", lambda: [w for w in windows_titled(TITLE) if w != window])[0]
                    press_key(box, RETURN)
                    wait_for("the box to close", lambda: list(windows_titled(TITLE)) == [window])
                started = time.monotonic()
                os.kill(case.process.pid, signal.SIGTERM)
                code, stderr = case.wait_end("SIGTERM")
                took.append((time.monotonic() - started) * 1000)
                if code != 0:
                    raise Failure(f"round {n}: exit {code}\n{stderr}")
        finally:
            case.close()
            fast.close()
            slow.close()
        ordered = sorted(took)
        print(f"{rounds} closes: median {ordered[len(ordered) // 2]:.0f} ms, slowest {ordered[-1]:.0f} ms")
        slow_ones = [f"{t:.0f}" for t in took if t > most_ms]
        if slow_ones:
            raise Failure(f"closes over {most_ms} ms: {slow_ones} of {[f'{t:.0f}' for t in took]}")
    check.__name__ = f"{rounds}_closes_end_within_{most_ms}_ms"
    return check


def main():
    program = sys.argv[1]
    checks = [signal_saves_like_a_close(program, s) for s in (signal.SIGTERM, signal.SIGHUP, signal.SIGINT)]
    checks += [registered_page_kept(program, signal.SIGTERM),
               registered_page_kept(program, signal.SIGHUP, in_bin=True),
               registered_page_kept(program, signal.SIGTERM, in_bin=True, config_home=True),
               registered_page_kept(program, "kill the X server"),
               sigterm_with_the_dialog_open(program),
               second_start_raises_first(program),
               starts_at_once(program, 2, 10),
               starts_at_once(program, 6, 5),
               window_check_refused_while_unattended_runs(program),
               unattended_run_waits_for_window_check(program),
               # Under the sanitizers the leak scan at exit takes 250-400 ms of its own: a close that
               # waits (on the network, a timer) still shows past a wider bound.
               closes_end_at_once(program, most_ms=1000 if os.environ.get("KOUSHIN_SANITIZED") else 200)]
    failed = 0
    for check in checks:
        try:
            check()
            print(f"ok: {check.__name__}")
        except Failure as failure:
            failed += 1
            print(f"FAIL: {check.__name__}: {failure}")
    print(f"{len(checks) - failed} passed, {failed} failed")
    sys.exit(1 if failed else 0)


if __name__ == "__main__":
    main()
