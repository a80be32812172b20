#!/usr/bin/env python3
"""The daily check as installed, without a package: what `cmake --install` puts where under a
scratch prefix (the user units where the user manager looks, the menu entry named after the AppStream
id), the units as systemd reads them (`systemd-analyze --user verify`, and their condition on the
settings file matching the file the program itself reads), and the priorities the program's
messages carry when standard error is the journal.
Usage: units.py BUILD_DIR SOURCE_DIR (BUILD_DIR holds the program and data/cmake_install.cmake)."""

import configparser
import os
import re
import shutil
import subprocess
import sys

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), ".."))
sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import desktop_entry  # noqa: E402
from smoke_checks import Failure, run_checks  # noqa: E402

BUILD, SOURCE = sys.argv[1], sys.argv[2]
PROGRAM = os.path.join(BUILD, "koushin")
DESKTOP_ID = "example.koushin.koushin"
ANALYZE = shutil.which("systemd-analyze")


def said(result):
    return (f"exit {result.returncode}, stdout {result.stdout.decode(errors='replace')[-1500:]!r}, "
            f"stderr {result.stderr.decode(errors='replace')[-1500:]!r}")


def user_environment(folder, **extra):
    """A user of our own: HOME in `folder`, a runtime folder without a bus, no display."""
    home = os.path.join(folder, "home")
    runtime = os.path.join(folder, "runtime")
    for made in (home, runtime):
        os.makedirs(made, mode=0o700, exist_ok=True)
    env = {k: v for k, v in os.environ.items()
           if k not in ("DISPLAY", "WAYLAND_DISPLAY", "XDG_CONFIG_HOME", "XDG_DATA_HOME", "JOURNAL_STREAM",
                        "DBUS_SESSION_BUS_ADDRESS", "MANPATH")}
    env.update({"HOME": home, "XDG_RUNTIME_DIR": runtime})
    env.update(extra)
    return env


def install_data(folder, prefix, destdir=None):
    """What `cmake --install BUILD --prefix PREFIX` puts outside bin/, staged in `folder` so that the
    build's own files (its install manifest among them) stay as they are."""
    env = user_environment(folder)
    if destdir:
        env["DESTDIR"] = destdir
    result = subprocess.run(["cmake", f"-DCMAKE_INSTALL_PREFIX={prefix}", f"-DKOUSHIN_STAGING_DIR={folder}/stage",
                             "-P", os.path.join(BUILD, "data", "cmake_install.cmake")],
                            env=env, capture_output=True, timeout=60)
    if result.returncode != 0:
        raise Failure(f"the install failed: {said(result)}")


def installed_files(root):
    return sorted(os.path.relpath(os.path.join(d, f), root) for d, _, files in os.walk(root) for f in files)


def read_unit(path):
    unit = configparser.ConfigParser(interpolation=None, strict=False)
    unit.optionxform = str
    unit.read(path, encoding="utf-8")
    return unit


def verify(units, env, man=True):
    """systemd-analyze --user verify, which must find nothing to say (an unknown key is only a warning
    to it, so its output counts); with `man`, its man: link must lead to the installed page."""
    if not ANALYZE:
        print("  systemd-analyze not found: the units are not verified")
        return
    if man and not shutil.which("man"):
        raise Failure("no man (man-db) to follow the units' man: links: scripts/install-deps installs it")
    result = subprocess.run([ANALYZE, "--user", "verify", f"--man={'yes' if man else 'no'}", *units], env=env,
                            capture_output=True, timeout=60)
    if result.returncode != 0 or result.stdout.strip() or result.stderr.strip():
        raise Failure(f"systemd-analyze --user verify: {said(result)}")


def condition_holds(condition, env):
    result = subprocess.run([ANALYZE, "--user", "condition", condition], env=env, capture_output=True, timeout=60)
    if result.returncode not in (0, 1):
        raise Failure(f"systemd-analyze --user condition {condition}: {said(result)}")
    return result.returncode == 0


def settings_file_of(program, env):
    """The settings file the program reads, as `/s` without one names it."""
    result = subprocess.run([program, "/s"], env=env, capture_output=True, timeout=60)
    found = re.search(r"設定ﾌｧｲﾙ (/.*?) がないため", result.stderr.decode(errors="replace"))
    if result.returncode != 1 or not found:
        raise Failure(f"expected /s to name the missing settings file; {said(result)}")
    return found.group(1)


def units_follow_the_program(program, service, env_cases):
    """The service's condition is met exactly when the program has its settings file, for each
    environment the user manager may give it; the service never opens a window and cannot hang."""
    unit = read_unit(service)
    conditions = [f"ConditionPathExists={v}" for k, v in unit["Unit"].items() if k == "ConditionPathExists"]
    if len(conditions) != 1:
        raise Failure(f"expected one ConditionPathExists, found {conditions}")
    unset = unit["Service"].get("UnsetEnvironment", "").split()
    timeout = unit["Service"].get("TimeoutStartSec", "")
    if not {"DISPLAY", "WAYLAND_DISPLAY"} <= set(unset) or not re.fullmatch(r"[0-9]+\s*(s|min|h)?", timeout):
        raise Failure(f"UnsetEnvironment={unset}, TimeoutStartSec={timeout!r}")
    if not ANALYZE:
        return
    for env in env_cases:
        ini = settings_file_of(program, env)
        if condition_holds(conditions[0], env):
            raise Failure(f"{conditions[0]} holds before {ini} exists")
        os.makedirs(os.path.dirname(ini), exist_ok=True)
        open(ini, "wb").close()
        try:
            if not condition_holds(conditions[0], env):
                raise Failure(f"{conditions[0]} fails although {ini} exists")
        finally:
            os.remove(ini)


def check_installed_prefix(prefix, root, unit_dir):
    """The files under `root` (DESTDIR, or "") of an install to `prefix`; gives the program, put where
    the service starts it so that systemd finds it, and the units."""
    files = installed_files(root + prefix)
    unit_files = [os.path.join(unit_dir, n) for n in ("koushin-check.service", "koushin-check.timer")]
    desktop = os.path.join(prefix, "share/applications", f"{DESKTOP_ID}.desktop")
    metainfo = os.path.join(prefix, "share/metainfo", f"{DESKTOP_ID}.metainfo.xml")
    wanted = [os.path.relpath(p, prefix) for p in (*unit_files, desktop, metainfo)]
    missing = [f for f in wanted if f not in files]
    units_elsewhere = [f for f in files if "systemd" in f and f not in wanted]
    if missing or units_elsewhere or any(f.endswith("/koushin.desktop") for f in files):
        raise Failure(f"missing {missing}, stray {units_elsewhere}; installed: {files}")
    complaints = desktop_entry.complaints(root + desktop)
    if complaints is None:
        raise Failure("no desktop-file-validate (desktop-file-utils): scripts/install-deps installs it")
    if complaints:
        raise Failure(f"desktop-file-validate: {complaints}")
    entry = open(root + desktop, encoding="utf-8").read()
    for line in ("X-GNOME-SingleWindow=true", "StartupWMClass=koushin", "TryExec="):
        if f"\n{line}" not in entry:
            raise Failure(f"the menu entry lacks {line}:\n{entry}")
    if f'<launchable type="desktop-id">{DESKTOP_ID}.desktop</launchable>' not in open(root + metainfo).read():
        raise Failure("the AppStream launchable does not name the menu entry")
    timer = read_unit(root + unit_files[1])
    if not timer["Timer"].get("RandomizedDelaySec") or timer["Install"].get("WantedBy") != "timers.target":
        raise Failure(f"the timer: {dict(timer['Timer'])}, {dict(timer['Install'])}")
    program = os.path.join(root + prefix, "bin", "koushin")
    os.makedirs(os.path.dirname(program), exist_ok=True)
    shutil.copy(PROGRAM, program)
    service = read_unit(root + unit_files[0])
    if service["Service"].get("ExecStart") != f"{prefix}/bin/koushin /s":
        raise Failure(f"ExecStart={service['Service'].get('ExecStart')}, not {prefix}/bin/koushin /s")
    return program, [root + u for u in unit_files]


def user_prefix_units_where_the_user_manager_looks(_, folder):
    home = os.path.join(folder, "home")
    prefix = os.path.join(home, ".local")
    install_data(folder, prefix)
    program, units = check_installed_prefix(prefix, "", os.path.join(prefix, "share/systemd/user"))
    env = user_environment(folder, MANPATH=os.path.join(prefix, "share/man"))
    verify(units, env)
    units_follow_the_program(program, units[0], [
        env, user_environment(folder, XDG_CONFIG_HOME=os.path.join(folder, "elsewhere")),
        user_environment(folder, XDG_CONFIG_HOME="relative/config")])


def system_prefix_units_in_lib(_, folder):
    root = os.path.join(folder, "root")
    install_data(folder, "/usr/", destdir=root)
    check_installed_prefix("/usr", root, "/usr/lib/systemd/user")
    service = read_unit(os.path.join(root, "usr/lib/systemd/user/koushin-check.service"))
    if service["Service"].get("ExecStart") != "/usr/bin/koushin /s" or \
            service["Unit"].get("ConditionPathExists") != "%E/koushin/koushin.ini":
        raise Failure(f"the service: {dict(service['Service'])} {dict(service['Unit'])}")
    entry = open(os.path.join(root, f"usr/share/applications/{DESKTOP_ID}.desktop"), encoding="utf-8").read()
    if "\nExec=koushin\n" not in entry or "\nTryExec=koushin\n" not in entry:
        raise Failure(f"the menu entry does not start koushin from the PATH:\n{entry}")


def program_beside_its_files(_, folder):
    """A program outside any bin folder keeps its settings beside itself, and the service's condition
    says so; blanks, % and $ in the path reach systemd as they are."""
    prefix = os.path.join(folder, "at 100%h $koushin")  # %h is a specifier
    result = subprocess.run(
        ["cmake", f"-DCMAKE_INSTALL_PREFIX={prefix}", f"-DKOUSHIN_DATA_DIR={SOURCE}/data",
         f"-DKOUSHIN_STAGING_DIR={folder}/stage", "-DKOUSHIN_BINDIR=programs", "-DKOUSHIN_DATADIR=share",
         "-DKOUSHIN_UNITDIR=", f"-DKOUSHIN_DESKTOP_ID={DESKTOP_ID}",
         "-P", os.path.join(SOURCE, "data", "InstallLaunchers.cmake")], capture_output=True, timeout=60)
    if result.returncode != 0:
        raise Failure(f"the install failed: {said(result)}")
    units = [os.path.join(prefix, "share/systemd/user", n) for n in ("koushin-check.service", "koushin-check.timer")]
    program = os.path.join(prefix, "programs", "koushin")
    os.makedirs(os.path.dirname(program))
    shutil.copy(PROGRAM, program)
    env = user_environment(folder)
    verify(units, env, man=False)  # no manual page beside the units here
    units_follow_the_program(program, units[0], [env])


def journal_priorities(_, folder):
    """Against the real program: each message line begins with its priority only when standard error
    is the stream JOURNAL_STREAM names, whether that is a pipe or a file."""
    own = os.path.join(folder, "own")
    os.makedirs(own)
    program = os.path.join(own, "koushin")
    shutil.copy(PROGRAM, program)
    ini = os.path.join(own, "koushin.ini")
    open(os.path.join(own, "url.dat"), "wb").close()
    error = "'8x' は数値ではありません"
    settings = {
        "an error": (b"[Main]\r\nPATH=r.txt\r\nCHECKED=1\r\nTRANSFERS=8x\r\n", "<3>", error),
        "a message": (b"[Main]\r\nPATH=\r\nCHECKED=1\r\n", "<4>", "出力先が指定されていません"),
    }

    def run(stderr_kind, journal):
        """`journal`: "same" (the dev:inode of the stderr given), "other" (of another file), a text, or None."""
        env = user_environment(folder)
        other = os.path.join(folder, "other")
        open(other, "wb").close()
        if stderr_kind == "pipe":
            read_end, write_end = os.pipe()
            target = write_end
        else:
            target = os.open(os.path.join(folder, "stderr"), os.O_WRONLY | os.O_CREAT | os.O_TRUNC, 0o600)
        named = os.fstat(target) if journal == "same" else os.stat(other) if journal == "other" else None
        if named is not None:
            env["JOURNAL_STREAM"] = f"{named.st_dev}:{named.st_ino}"
        elif journal is not None:
            env["JOURNAL_STREAM"] = journal
        process = subprocess.Popen([program, "/s"], env=env, stdout=subprocess.DEVNULL, stderr=target)
        os.close(target)
        if stderr_kind == "pipe":
            with os.fdopen(read_end, "rb") as pipe:
                text = pipe.read()
        code = process.wait(timeout=60)
        if stderr_kind != "pipe":
            text = open(os.path.join(folder, "stderr"), "rb").read()
        return code, text.decode(errors="replace")

    cases = [("pipe", "same", True), ("file", "same", True), ("pipe", None, False), ("file", "other", False),
             ("pipe", "", False), ("pipe", "0:0", False), ("file", "garbage", False)]
    wrong = []
    for what, (content, prefix, text) in settings.items():
        open(ini, "wb").write(content)
        for stderr_kind, journal, prefixed in cases:
            code, said_text = run(stderr_kind, journal)
            expected = (prefix if prefixed else "") + text
            if code != 1 or not said_text.startswith(expected) or said_text.count("\n") != 1:
                wrong.append(f"{what} on a {stderr_kind}, JOURNAL_STREAM {journal!r}: exit {code}, {said_text!r}")
    if wrong:
        raise Failure("expected " + "; ".join(f"{p or 'no prefix'} before {t!r}" for _, p, t in settings.values())
                      + " only where stderr is the journal:\n  " + "\n  ".join(wrong))


if __name__ == "__main__":
    checks = [user_prefix_units_where_the_user_manager_looks, system_prefix_units_in_lib, program_beside_its_files,
              journal_priorities]
    sys.exit(1 if run_checks(checks, PROGRAM, "koushin-units-") else 0)
