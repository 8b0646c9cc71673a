"""Hook of download_shown.nsi: the download server, and our helper that waits for the install page
to show the download's status line with Cancel enabled, writes what the page shows, and posts a
click of Cancel. Afterwards: the line as the page showed it, no file of the cancelled download."""
import pathlib
import re
import sys

sys.path.insert(0, str(pathlib.Path(__file__).resolve().parent.parent / "servers"))
sys.path.insert(0, str(pathlib.Path(__file__).resolve().parent))
import download  # noqa: E402
import proc_helpers  # noqa: E402

SHOWN = True
COST = 12

# 200000 bytes, trickled at 10 kB/s: the click comes long before the end.
LINE = re.compile(r"Downloading slow\.bin: \d+\.\d of 195\.3 KiB \(\d+(\.\d)? (B|KiB)/s, [\w ?]+ left\)")

state = {}


def setup(ctx):
    defines = download.serve_case(ctx, state)
    state["seen"] = ctx.out / "seen.txt"
    state["clicker"] = proc_helpers.click_page(ctx, "Quillet shown download", state["seen"], "120",
                                               [("Downloading slow.bin:", "2")])
    return defines


def check(ctx, values):
    if not state["seen"].exists():
        return ["the helper never saw the download's status line with Cancel enabled"]
    line, position, top = (state["seen"].read_text(encoding="utf-8").splitlines() + ["", "", ""])[:3]
    print(f"  the page showed {line!r}, the bar at {position} of {top}")
    fails = [] if LINE.fullmatch(line) else [f"the status line {line!r} is not the download's progress"]
    if top != "1000" or not position.isdigit() or not 0 <= int(position) < 1000:
        fails.append(f"the bar at {position!r} of {top!r}, expected a part of 1000")
    left = sorted(p.name for p in state["dir"].iterdir())
    if left != ["whole.bin"]:
        fails.append(f"files left: {left}, expected only whole.bin")
    elif (state["dir"] / "whole.bin").read_bytes() != download.pattern(300000):
        fails.append("whole.bin is not what the server sent")
    return fails


def cleanup(ctx):
    if "clicker" in state:
        proc_helpers.end(state.pop("clicker"))
    download.stop_case(state)
