#!/usr/bin/env python3
"""The README's reference follows the export table: its opening counts the exports, and its export tables
(those headed "| Export |") give every export one row and name nothing else."""
import pathlib
import re
import sys

sys.dont_write_bytecode = True  # nothing written into the source tree
import check_sources  # noqa: E402

EXPORT = re.compile(r"^QUILLET_EXPORT\((\w+),", re.M)
COUNT = re.compile(r"\b(\d+) exports\b")
ROW_NAME = re.compile(r"^\|\s*`([^`]+)`\s*\|")


def table_rows(lines):
    """(line number, name) of every row in a table whose first header cell is "Export"."""
    rows, in_table = [], False
    for no, line in enumerate(lines, 1):
        if not line.startswith("|"):
            in_table = False
        elif not in_table:
            in_table = line.split("|")[1].strip() == "Export"
        else:
            m = ROW_NAME.match(line)
            if m:
                rows.append((no, m.group(1)))
    return rows


def problems(root):
    root = pathlib.Path(root)
    exports = EXPORT.findall((root / "src/frame/exports.def").read_text(encoding="utf-8"))
    lines = (root / "README.md").read_text(encoding="utf-8").splitlines()
    bad = []

    opening = []
    for line in lines[1:]:
        if line.startswith("#"):
            break
        opening.append(line)
    counts = COUNT.findall(" ".join(opening))
    if not counts:
        bad.append("the opening paragraphs give no export count")
    bad += [f"the opening says {n} exports; the table has {len(exports)}" for n in counts if int(n) != len(exports)]

    seen = {}
    for no, name in table_rows(lines):
        if name not in exports:
            bad.append(f"README.md:{no}: `{name}` is not in the export table")
        elif name in seen:
            bad.append(f"README.md:{no}: `{name}` has a row already at line {seen[name]}")
        else:
            seen[name] = no
    bad += [f"no README row for `{name}`" for name in exports if name not in seen]
    return bad


if __name__ == "__main__":
    sys.exit(check_sources.run(problems, "The README's exports reference and src/frame/exports.def differ:",
                               "the README names every export once, and counts them right"))
