"""Hook of stats_silent.nsi: a closed port and a statistics server that never answers."""
import pathlib
import socket
import sys

sys.path.insert(0, str(pathlib.Path(__file__).resolve().parent.parent / "servers"))
import stats  # noqa: E402
import stats_setup  # noqa: E402

COST = 32

state = {}


def setup(ctx):
    stats_setup.mark_physical(ctx)
    state["server"] = stats.StatsServer(stats_setup.checksum_suffix(ctx), mode="silent", silent_hold=60)
    with socket.socket() as s:
        s.bind(("127.0.0.1", 0))
        closed = s.getsockname()[1]
    return {"STALLED": f"http://127.0.0.1:{state['server'].port}/report",
            "CLOSED": f"http://127.0.0.1:{closed}/report"}


def check(ctx, values):
    fails = []
    waited = int(values.get("waited ms", "-1"))
    # WaitForComplete sleeps 60 times 500 ms at most; the margin is for the sleeps' own slack.
    if not 0 <= waited < 40000:
        fails.append(f"WaitForComplete took {waited} ms with reports stuck on the network")
    got = state["server"].reports
    if not got:
        fails.append("no report reached the silent server")
    fails += [f"report: {p}" for r in got for p in r.problems]
    print(f"  WaitForComplete returned after {waited} ms; the silent server saw {len(got)} reports")
    return fails


def cleanup(ctx):
    if "server" in state:
        state["server"].stop()
    stats_setup.unmark(ctx)
