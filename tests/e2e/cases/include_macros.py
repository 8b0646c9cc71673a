"""Hook of include_macros.nsi: the source tree's Quillet.nsh, a statistics server for the two
events of the statistics macros, and a helper process of ours that holds a named mutex for the
run (ended by its id in cleanup)."""
import pathlib
import sys

HERE = pathlib.Path(__file__).resolve().parent
sys.path.insert(0, str(HERE.parent / "servers"))
sys.path.insert(0, str(HERE))
import proc_helpers as ph  # noqa: E402
import stats  # noqa: E402
import stats_setup  # noqa: E402

HELD = "Quillet.Test.MacrosHeldElsewhere"
state = {}


def setup(ctx):
    ready = ctx.out / "held.ready"
    state["holder"] = ph.hold_mutex(ctx, HELD, ready)
    stats_setup.mark_physical(ctx)
    state["server"] = stats.StatsServer(stats_setup.checksum_suffix(ctx))
    return {"QUILLET_INCLUDE": str(HERE.parents[2] / "include"), "HELD": HELD,
            "STATS": f"http://127.0.0.1:{state['server'].port}/report"}


def check(ctx, values):
    reports = state["server"].reports
    fails = [f"report: {p}" for r in reports for p in r.problems]
    by_op = {r.field("op_type"): r for r in reports}
    if sorted(by_op) != ["1", "3"] or len(reports) != 2:
        return fails + [f"operation types {[r.field('op_type') for r in reports]}, expected 1 and 3 once each"]
    expected = {"1": [("task_id", "setup"), ("con_ids", None)],
                "3": [("task_id", "addon"), ("con_ids", "42"), ("con_1_id", "42"), ("lang", "en")]}
    for op, fields in expected.items():
        for k, v in fields + [("lt", "install"), ("pro_id", "5"), ("ver", "3.1"), ("channel_info", "macros")]:
            if by_op[op].field(k) != v:
                fails.append(f"report {op}: {k}={by_op[op].field(k)!r}, expected {v!r}")
    return fails


def cleanup(ctx):
    if "holder" in state:
        ph.let_go(state.pop("holder"))
    if "server" in state:
        state["server"].stop()
    stats_setup.unmark(ctx)
