"""What the X server tests share: the failure a check raises, and the loop that runs the checks."""

import shutil
import tempfile


class Failure(Exception):
    pass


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
