"""Hook of script_threads.nsi: the download server and a folder; afterwards both downloads hold
what the server sent."""
import pathlib
import sys

sys.path.insert(0, str(pathlib.Path(__file__).resolve().parent.parent / "servers"))
import download  # noqa: E402

COST = 12

state = {}


def setup(ctx):
    return download.serve_case(ctx, state)


def check(ctx, values):
    for name in ("both", "dl_busy"):
        print(f"  {name}: reports {values.get(name + ': reports')!r}")
    fails = []
    for name in ("both.bin", "busy.bin"):
        path = state["dir"] / name
        if not path.exists() or path.read_bytes() != download.pattern(20000):
            fails.append(f"{name}: not the 20000 bytes the server sent")
    return fails


def cleanup(ctx):
    download.stop_case(state)
