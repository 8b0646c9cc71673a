#!/usr/bin/env python3
"""The user reference shipped as Docs/Quillet/Quillet.md, made from README.md, which stays the one
source: the README without its developer parts. A developer part begins at a line
`<!-- developers -->` and runs to the next line `<!-- users -->` (or the end of the file); the
marker lines themselves are dropped too.

  user_reference.py README OUT      writes the reference; fails (exit 1, nothing written) when the
                                    markers do not pair up or a link of the reference points at a
                                    heading that only the developer parts hold
"""
import pathlib
import re
import sys

DEVELOPERS = "<!-- developers -->"
USERS = "<!-- users -->"
HEADING = re.compile(r"^(#+)\s+(.*?)\s*$")
LINK = re.compile(r"\]\(#([^)\s]+)\)")


def anchor(title: str) -> str:
    """The anchor a Markdown renderer gives a heading: lower case, punctuation dropped, blanks
    as hyphens."""
    title = re.sub(r"[`*_]", "", title.strip().lower())
    return re.sub(r"[^\w\- ]", "", title).replace(" ", "-")


def user_text(readme: str):
    """(the reference's text, the problems found)."""
    kept, problems, developers = [], [], False
    lines = readme.splitlines(keepends=True)
    for no, line in enumerate(lines, 1):
        marker = line.strip()
        if marker == DEVELOPERS:
            if developers:
                problems.append(f"line {no}: a developer part begins inside another")
            developers = True
        elif marker == USERS:
            if not developers:
                problems.append(f"line {no}: {USERS} ends no developer part")
            developers = False
        elif not developers:
            kept.append(line)
    text = "".join(kept)
    # Blank lines left on both sides of a dropped part become one.
    text = re.sub(r"\n{3,}", "\n\n", text)
    in_code = False
    anchors = set()
    for line in text.splitlines():
        if line.startswith("```"):
            in_code = not in_code
        m = HEADING.match(line)
        if m and not in_code:
            anchors.add(anchor(m.group(2)))
    for target in LINK.findall(text):
        if target not in anchors:
            problems.append(f"the link to #{target} leads to no heading of the reference")
    return text, problems


def main(argv):
    if len(argv) != 3:
        print(__doc__, file=sys.stderr)
        return 2
    text, problems = user_text(pathlib.Path(argv[1]).read_text(encoding="utf-8"))
    for p in problems:
        print(f"{argv[1]}: {p}", file=sys.stderr)
    if problems:
        return 1
    out = pathlib.Path(argv[2])
    out.parent.mkdir(parents=True, exist_ok=True)
    out.write_text(text, encoding="utf-8")
    return 0


if __name__ == "__main__":
    sys.exit(main(sys.argv))
