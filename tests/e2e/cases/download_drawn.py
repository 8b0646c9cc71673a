"""Hook of download_drawn.nsi: the download server and a folder; after the installer has exited
the stopped download's file must be absent."""
import pathlib
import sys

sys.path.insert(0, str(pathlib.Path(__file__).resolve().parent.parent / "servers"))
import download  # noqa: E402

state = {}


def setup(ctx):
    return download.serve_case(ctx, state)


def check(ctx, values):
    print(f"  the stop took {values.get('stop took (ms)')!r} ms")
    drawn = state["dir"] / "drawn.bin"
    return [f"the stopped download left {drawn.stat().st_size} bytes"] if drawn.exists() else []


def cleanup(ctx):
    download.stop_case(state)
