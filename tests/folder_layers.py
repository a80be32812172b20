"""Each folder includes only from the folders the README's table of folders says it may include."""

import pathlib
import re
import sys

root = pathlib.Path(sys.argv[1])
readme = (root / "README.md").read_text(encoding="utf-8")
section = readme.split("### The folders", 1)[1].split("\n#", 1)[0]

allowed = {}  # folder -> the folders it may include from, itself among them
for row in re.finditer(r"^\| `([a-z]+)/` \|.*\| ([^|]+) \|$", section, re.MULTILINE):
    folder, may = row.group(1), row.group(2)
    above = set(allowed) if "all of the above" in may else set(re.findall(r"`([a-z]+)/`", may))
    allowed[folder] = above | {folder}
if not allowed:
    sys.exit("no table of folders in README.md")

wrong = []
for folder, may in allowed.items():
    for source in sorted((root / folder).glob("*")):
        if source.suffix not in (".h", ".cpp"):
            continue
        for number, line in enumerate(source.read_text(encoding="utf-8").splitlines(), 1):
            included = re.match(r'\s*#\s*include\s+"([a-z]+)/', line)
            if included and included.group(1) not in may:
                wrong.append(f"{folder}/{source.name}:{number}: {line.strip()} ({folder}/ may include "
                             f"{', '.join(sorted(may))})")
print("\n".join(wrong) or f"{len(allowed)} folders include only from below them: {', '.join(allowed)}")
sys.exit(1 if wrong else 0)
