"""Hook of download_unload.nsi: the download server and a folder; after the installer has exited
the partial file must be gone."""
import pathlib
import sys

sys.path.insert(0, str(pathlib.Path(__file__).resolve().parent.parent / "servers"))
import download  # noqa: E402

state = {}


def setup(ctx):
    return download.serve_case(ctx, state)


def check(ctx, values):
    partial = state["dir"] / "partial.bin"
    if partial.exists():
        return [f"the installer ended mid-download and left {partial.stat().st_size} bytes in partial.bin"]
    return []


def cleanup(ctx):
    download.stop_case(state)
