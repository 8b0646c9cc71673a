"""Hook of download_page.nsi: the source tree's Quillet.nsh, the download server, and our helper
that plays the user of the three pages. Afterwards: what the pages showed, what the server was
asked, and which files are there."""
import pathlib
import re
import sys

HERE = pathlib.Path(__file__).resolve().parent
sys.path.insert(0, str(HERE.parent / "servers"))
sys.path.insert(0, str(HERE))
import download  # noqa: E402
import proc_helpers  # noqa: E402

SHOWN = True
COST = 15

# 200000 bytes trickled at 10 kB/s: each click comes long before the end.
LINE = re.compile(r"Downloading slow\.bin: \d+\.\d of 195\.3 KiB \(\d+(\.\d)? (B|KiB)/s, [\w ?]+ left\)")
# The first page is cancelled by each way in turn; left queued, any of them would end the installer
# once the download is over.
CANCELS = ("2", "Escape", "AltF4", "CloseBox")
STEPS = [step for way in CANCELS for step in (("Downloading slow.bin:", way), ("The download was cancelled.", "Retry"))]
STEPS[-1] = ("The download was cancelled.", "1")
STEPS.append(("The download failed: HTTP 404", "1"))

state = {}


def setup(ctx):
    defines = download.serve_case(ctx, state)
    state["seen"] = ctx.out / "seen.txt"
    state["clicker"] = proc_helpers.click_page(ctx, "Quillet download page", state["seen"], "150", STEPS)
    return {**defines, "QUILLET_INCLUDE": str(HERE.parents[2] / "include")}


def check(ctx, values):
    lines = state["seen"].read_text(encoding="utf-8").splitlines() if state["seen"].exists() else []
    seen = [lines[i:i + 3] for i in range(0, len(lines) - 2, 3)]
    for text, position, top in seen:
        print(f"  the page showed {text!r}, the bar at {position} of {top}")
    if len(seen) != len(STEPS):
        return [f"the helper took {len(seen)} of the {len(STEPS)} steps"]
    fails = []
    for n in range(0, 2 * len(CANCELS), 2):
        text, position, top = seen[n]
        if not LINE.fullmatch(text):
            fails.append(f"step {n + 1}: the status line {text!r} is not the download's progress")
        if top != "1000" or not position.isdigit() or not 0 <= int(position) < 1000:
            fails.append(f"step {n + 1}: the bar at {position!r} of {top!r}, expected a part of 1000")
    asked = [r.target for r in state["server"].snapshot()]
    if asked.count("/slow/200000") != len(CANCELS):
        fails.append(f"the slow file was asked {asked.count('/slow/200000')} times, expected {len(CANCELS)}")
    left = sorted(p.name for p in state["dir"].iterdir())
    if left != ["whole.bin"]:
        fails.append(f"files left: {left}, expected only whole.bin")
    return fails


def cleanup(ctx):
    if "clicker" in state:
        proc_helpers.end(state.pop("clicker"))
    download.stop_case(state)
