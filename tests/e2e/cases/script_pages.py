"""Hook of script_pages.nsi: the download server and a folder. Afterwards the cancelled download
left no file and the page that was left got its whole file."""
import pathlib
import sys

sys.path.insert(0, str(pathlib.Path(__file__).resolve().parent.parent / "servers"))
import download  # noqa: E402

SHOWN = True
COST = 10

state = {}


def setup(ctx):
    return download.serve_case(ctx, state)


def check(ctx, values):
    for name in ("cancel page: reports", "cancel page: timer ticks", "left page: reports"):
        print(f"  {name}: {values.get(name)!r}")
    fails = []
    if (state["dir"] / "cancelled.bin").exists():
        fails.append("the cancelled download left a file")
    left = state["dir"] / "left.bin"
    if not left.exists() or left.read_bytes() != download.pattern(30000):
        fails.append("left.bin: not the 30000 bytes the server sent")
    return fails


def cleanup(ctx):
    download.stop_case(state)
