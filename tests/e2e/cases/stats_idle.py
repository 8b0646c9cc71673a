"""Hook of stats_idle.nsi: a server that keeps connections alive but closes one idle for 0.2 s.
Both reports must arrive, valid and in order, the second on a connection of its own (the kept
one was closed under it)."""
import pathlib
import sys

sys.path.insert(0, str(pathlib.Path(__file__).resolve().parent.parent / "servers"))
import stats  # noqa: E402
import stats_setup  # noqa: E402

state = {}


def setup(ctx):
    stats_setup.mark_physical(ctx)
    state["server"] = stats.StatsServer(stats_setup.checksum_suffix(ctx), keep_alive=True, keep_alive_idle=0.2)
    return {"STATS": f"http://127.0.0.1:{state['server'].port}/report"}


def check(ctx, values):
    server = state["server"]
    fails = [f"report {r.field('task_id')}: {p}" for r in server.reports for p in r.problems]
    tasks = [r.field("task_id") for r in server.valid_reports()]
    if tasks != ["first", "second"]:
        fails.append(f"valid reports {tasks}, expected ['first', 'second']")
    if server.connections != 2:
        fails.append(f"{server.connections} connections, expected 2 (one closed while idle, then a new one)")
    return fails


def cleanup(ctx):
    if "server" in state:
        state["server"].stop()
    stats_setup.unmark(ctx)
