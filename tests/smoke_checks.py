"""What the X server tests share: the failure a check raises, and the loop that runs the checks."""

import shutil
import subprocess
import tempfile


class Failure(Exception):
    pass


def x_tool(*arguments, check=False):
    """What an X helper (xwininfo, xprop) prints; one that does not answer within 10 s is a failure, and
    so is one that fails, with `check`."""
    try:
        done = subprocess.run(arguments, capture_output=True, text=True, timeout=10)
    except subprocess.TimeoutExpired:
        raise Failure(f"{' '.join(arguments)} did not answer within 10 s")
    if check and done.returncode != 0:
        raise Failure(f"{' '.join(arguments)}: exit {done.returncode}: {done.stderr.strip()}")
    return done.stdout


def run_checks(checks, program, prefix):
    """Runs each check(program, folder) in a fresh folder; prints a line each and returns the failures."""
    failed = 0
    for check in checks:
        folder = tempfile.mkdtemp(prefix=prefix)
        try:
            check(program, folder)
            print(f"ok: {check.__name__}")
        except Failure as failure:
            failed += 1
            print(f"FAIL: {check.__name__}: {failure}")
        finally:
            shutil.rmtree(folder, ignore_errors=True)
    print(f"{len(checks) - failed} passed, {failed} failed")
    return failed
