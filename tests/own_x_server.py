"""An Xvfb of a test's own, on a display number the server picks itself (-displayfd), so that no other
X server started at the same moment can take the same one, as xvfb-run -a can."""

import os
import select
import socket
import subprocess
import tempfile
import time


def start(seconds=30):
    """Starts the server and points DISPLAY at it; returns its process. Raises RuntimeError when it does
    not come up."""
    read_end, write_end = os.pipe()
    log = tempfile.TemporaryFile()
    server = subprocess.Popen(["Xvfb", "-displayfd", str(write_end), "-screen", "0", "1024x768x24", "-nolisten",
                               "tcp"], pass_fds=(write_end,), stdout=subprocess.DEVNULL, stderr=log)
    os.close(write_end)
    number = b""
    deadline = time.monotonic() + seconds
    try:
        while not number.endswith(b"\n"):
            left = deadline - time.monotonic()
            if left <= 0 or not select.select([read_end], [], [], left)[0]:
                server.kill()
                raise RuntimeError(f"Xvfb did not tell its display within {seconds} s")
            chunk = os.read(read_end, 16)
            if not chunk:
                server.wait()
                log.seek(0)
                raise RuntimeError(f"Xvfb ended at once: {log.read().decode(errors='replace')[-2000:]}")
            number += chunk
    finally:
        os.close(read_end)
    server.display = ":" + number.decode().strip()
    os.environ["DISPLAY"] = server.display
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
    """Kills the server at once, as a crash would, and removes the socket it could not."""
    if server.poll() is None:
        server.kill()
    server.wait()
    path = f"/tmp/.X11-unix/X{server.display[1:]}"
    # Only while no other server has taken the number since: it would answer on the abstract address.
    with socket.socket(socket.AF_UNIX) as probe:
        try:
            probe.connect("\0" + path)
            return
        except OSError:
            pass
    try:
        os.unlink(path)
    except FileNotFoundError:
        pass
