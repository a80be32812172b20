"""An Xvfb of a test's own, on a display number nobody else uses, in any network namespace.

Xvfb -displayfd alone picks a number whose abstract socket is free, and abstract sockets belong to a
network namespace: servers of tests run in namespaces of their own (scripts/without-network) and on the
host then share numbers, and with them the socket file in /tmp/.X11-unix and the keymap file Xvfb
compiles (/var/lib/xkb/server-<n>.xkm as root), which each rewrites under the other. So the number is
claimed first through the X servers' own lock file, /tmp/.X<n>-lock, made exclusively; the server then
tells through -displayfd when it is ready."""

import os
import select
import socket
import subprocess
import sys
import tempfile
import time

FIRST_NUMBER = 100  # above the numbers desktops and -displayfd take first
NUMBERS = 1000


def lock_path(number):
    return f"/tmp/.X{number}-lock"


def socket_path(number):
    return f"/tmp/.X11-unix/X{number}"


def answers(number):
    """Whether an X server listens for `number` on its abstract socket here."""
    with socket.socket(socket.AF_UNIX) as probe:
        try:
            probe.connect("\0" + socket_path(number))
            return True
        except OSError:
            return False


def owner_alive(path):
    try:
        with open(path) as lock:
            pid = int(lock.read().strip())
    except FileNotFoundError:
        return False
    except (OSError, ValueError):
        return True  # unreadable or being written: someone's
    try:
        os.kill(pid, 0)
    except ProcessLookupError:
        return False
    except PermissionError:
        pass
    return True


def claim(number):
    """Makes the lock of `number` for this process, as the X server would; False when it is taken."""
    path = lock_path(number)
    for _ in range(2):
        try:
            fd = os.open(path, os.O_WRONLY | os.O_CREAT | os.O_EXCL | os.O_NOFOLLOW, 0o444)
        except FileExistsError:
            if owner_alive(path):
                return False
            try:
                os.unlink(path)  # left by a process that is gone
            except FileNotFoundError:
                pass
            continue
        with os.fdopen(fd, "w") as lock:
            lock.write(f"{os.getpid():10d}\n")  # the X servers' own format
        return True
    return False


def unclaim(number):
    path = lock_path(number)
    try:
        with open(path) as lock:
            if int(lock.read().strip()) != os.getpid():
                return
        os.unlink(path)
    except (OSError, ValueError):
        pass


def start(seconds=30):
    """Starts the server and points DISPLAY at it; returns its process. Raises RuntimeError when it does
    not come up."""
    deadline = time.monotonic() + seconds
    for number in range(FIRST_NUMBER, FIRST_NUMBER + NUMBERS):
        # A socket without a lock may be a server's of another namespace that took none: left alone.
        if os.path.lexists(socket_path(number)) or answers(number) or not claim(number):
            continue
        try:
            server = start_on(number, deadline)
        except BaseException:
            unclaim(number)
            raise
        if server is not None:
            server.display = f":{number}"
            server.number = number
            os.environ["DISPLAY"] = server.display
            return server
        unclaim(number)  # its socket is taken here by a server that takes no lock
        if time.monotonic() >= deadline:
            break
    raise RuntimeError(f"Xvfb found no free display from :{FIRST_NUMBER} within {seconds} s")


def start_on(number, deadline):
    """The server on `number` once it is ready, or None when it could not listen there."""
    read_end, write_end = os.pipe()
    log = tempfile.TemporaryFile()
    # -noreset: no keymap compiled again each time the last client goes, as the X helpers come and go.
    server = subprocess.Popen(["Xvfb", f":{number}", "-displayfd", str(write_end), "-screen", "0", "1024x768x24",
                               "-nolisten", "tcp", "-noreset"], pass_fds=(write_end,), stdout=subprocess.DEVNULL,
                              stderr=log)
    os.close(write_end)
    told = b""
    try:
        while not told.endswith(b"\n"):
            left = deadline - time.monotonic()
            if left <= 0 or not select.select([read_end], [], [], left)[0]:
                server.kill()
                server.wait()
                raise RuntimeError("Xvfb did not tell that it is ready in time")
            chunk = os.read(read_end, 16)
            if not chunk:
                server.wait()
                log.seek(0)
                text = log.read().decode(errors="replace")
                if "server already running" in text or "Cannot establish any listening sockets" in text:
                    return None
                raise RuntimeError(f"Xvfb ended at once: {text[-2000:]}")
            told += chunk
    finally:
        os.close(read_end)
        log.close()
    return server


def stop(server):
    """Ends the server as a session ends it: it removes its own socket."""
    if server.poll() is None:
        server.terminate()
        try:
            server.wait(timeout=10)
        except subprocess.TimeoutExpired:
            pass
    kill(server)


def kill(server):
    """Kills the server at once, as a crash would, and removes the socket it could not, and the lock."""
    if server.poll() is None:
        server.kill()
    server.wait()
    # The number is still ours while the lock is: no other server can have taken the socket since.
    try:
        with open(lock_path(server.number)) as lock:
            ours = int(lock.read().strip()) == os.getpid()
    except (OSError, ValueError):
        ours = False
    if ours:
        try:
            os.unlink(socket_path(server.number))
        except FileNotFoundError:
            pass
    unclaim(server.number)


def run_in_session(script, program, **environment):
    """Runs `script` again on `program` inside an X server of its own and a session bus that knows
    its display, as a desktop session has them: returns its exit status, its output printed. The
    session's output goes through a file: a bus daemon that outlives the session (at-spi's has been
    seen to) then holds no pipe of ctest's open, which would keep ctest waiting for good."""
    try:
        x_server = start()
    except RuntimeError as failure:
        print(f"FAIL: {failure}")
        return 1
    try:
        env = dict(os.environ, **environment)
        with tempfile.TemporaryFile() as output:
            code = subprocess.run(["dbus-run-session", "--", sys.executable, os.path.abspath(script), program],
                                  env=env, stdin=subprocess.DEVNULL, stdout=output,
                                  stderr=subprocess.STDOUT).returncode
            output.seek(0)
            sys.stdout.write(output.read().decode(errors="replace"))
    finally:
        stop(x_server)
    return code
