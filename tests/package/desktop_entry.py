"""desktop-file-validate on a menu entry of Desktop Entry 1.5. Debian 12's validator knows 1.4
only: it calls Version=1.5 unknown and SingleMainWindow (new in 1.5) no standard key. Those two
complaints, and only from a validator older than 1.5, are not counted."""

import re
import shutil
import subprocess

NEWER_THAN_THE_VALIDATOR = (
    re.compile(r'error: value "1\.5" for key "Version" in group "Desktop Entry" is not a known version$'),
    re.compile(r'error: file contains key "SingleMainWindow" in group "Desktop Entry", but keys extending'),
)


def validator_version():
    """The Desktop Entry version the validator checks against, as its --help says, e.g. (1, 4)."""
    usage = subprocess.run(["desktop-file-validate", "--help"], capture_output=True, text=True, timeout=60).stdout
    found = re.search(r"Desktop Entry \w+ (\d+)\.(\d+)", usage)
    return (int(found.group(1)), int(found.group(2))) if found else (0, 0)


def complaints(path):
    """What desktop-file-validate finds wrong in `path`, one a line; None where it is not installed."""
    if not shutil.which("desktop-file-validate"):
        return None
    checked = subprocess.run(["desktop-file-validate", path], capture_output=True, text=True, timeout=60)
    lines = [line for line in (checked.stdout + checked.stderr).splitlines() if line.strip()]
    if validator_version() < (1, 5):
        lines = [line for line in lines if not any(p.search(line) for p in NEWER_THAN_THE_VALIDATOR)]
    # A failure always says why, so the lines left are the whole verdict.
    return lines
