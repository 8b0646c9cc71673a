"""Hook of download_control.nsi: the download server and a folder for the files; afterwards the
refused starts must not have reached the server, and the trickled answer must have been cut off
by the stop."""
import pathlib
import sys
import time

sys.path.insert(0, str(pathlib.Path(__file__).resolve().parent.parent / "servers"))
import download  # noqa: E402

state = {}


def setup(ctx):
    return download.serve_case(ctx, state)


def check(ctx, values):
    targets = [r.target for r in state["server"].snapshot()]
    fails = [f"a refused start reached the server: {t}" for t in targets if t in ("/bytes/10", "/answer/good")]
    # The server sees the client gone at its next write after the socket closed.
    deadline = time.monotonic() + 10
    while "/trickle/600/100" not in state["server"].cut and time.monotonic() < deadline:
        time.sleep(0.1)
    if "/trickle/600/100" not in state["server"].cut:
        fails.append("the trickled answer was sent to its end: the stop did not end the request")
    print(f"  reports before the stop mid-transfer: {values.get('stop mid-transfer: reports')!r}")
    return fails


def cleanup(ctx):
    download.stop_case(state)
