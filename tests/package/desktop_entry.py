"""desktop-file-validate on a menu entry, as the distribution's own validator reads it: every line
it says counts."""

import shutil
import subprocess


def complaints(path):
    """What desktop-file-validate finds wrong in `path`, one a line; None where it is not installed."""
    if not shutil.which("desktop-file-validate"):
        return None
    checked = subprocess.run(["desktop-file-validate", path], capture_output=True, text=True, timeout=60)
    # A failure always says why, so the lines it prints are the whole verdict.
    return [line for line in (checked.stdout + checked.stderr).splitlines() if line.strip()]
