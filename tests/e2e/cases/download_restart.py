"""Hook of download_restart.nsi: the download server and a folder; afterwards the destination
holds the last download's bytes and no worker left a file of its own beside it."""
import pathlib
import sys

sys.path.insert(0, str(pathlib.Path(__file__).resolve().parent.parent / "servers"))
import download  # noqa: E402

COST = 15

state = {}


def setup(ctx):
    return download.serve_case(ctx, state)


def check(ctx, values):
    print(f"  starts until free after four were let go: {values.get('once they have ended: tries')!r}")
    fails = []
    same = state["dir"] / "same.bin"
    if not same.exists() or same.read_bytes() != download.pattern(8000):
        fails.append("same.bin: not the 8000 bytes of the last download")
    left = sorted(p.name for p in state["dir"].iterdir() if p.name != "same.bin")
    if left:
        fails.append(f"files left beside the destination: {left}")
    return fails


def cleanup(ctx):
    download.stop_case(state)
