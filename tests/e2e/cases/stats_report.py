"""Hook of stats_report.nsi: a statistics server that validates every report; afterwards it
must hold exactly the three configured events, valid, one after another with rising, distinct
sequence ids."""
import pathlib
import sys

sys.path.insert(0, str(pathlib.Path(__file__).resolve().parent.parent / "servers"))
import stats  # noqa: E402
import stats_setup  # noqa: E402

state = {}


def setup(ctx):
    state["mac"], state["uuid"] = stats_setup.mark_physical(ctx)
    state["server"] = stats.StatsServer(stats_setup.checksum_suffix(ctx))
    return {"STATS": f"http://127.0.0.1:{state['server'].port}/report", "APPKEY": "quillet-e2e"}


def check(ctx, values):
    fails = []
    reports = state["server"].reports
    for r in reports:
        fails += [f"report {r.request.target}: {p}" for p in r.problems]
    if len(reports) != 3:
        return fails + [f"{len(reports)} reports arrived, expected 3"]
    expected = [
        ("1", [("pg", "11"), ("con_ids", "11"), ("con_1_id", "11")], "task-a", []),
        ("2", [("pg", "21"), ("con_ids", "21_22"), ("con_1_id", "21"), ("con_2_id", "22")], "task-b",
         [("extra", "two")]),
        ("3", [("pg", "31"), ("con_ids", "31_32_33"), ("con_1_id", "31"), ("con_2_id", "32"), ("con_3_id", "33")],
         "task-c", [("k1", "v1"), ("k2", "v2")]),
    ]
    # Workers take the report lock in whatever order they reach it, so the events may arrive
    # in another order than they were counted; each must arrive once.
    by_op = {r.field("op_type"): r for r in reports}
    if sorted(by_op) != ["1", "2", "3"]:
        return fails + [f"operation types {[r.field('op_type') for r in reports]}, expected 1, 2 and 3 once each"]
    for op, content, task, extra in expected:
        r = by_op[op]
        f = r.fields
        want = [("lt", "install"), ("uuid", state["uuid"]), ("ver", "1.2.3"), ("pro_id", "42"),
                ("mac", state["mac"]), ("channel_info", "channel-x"), ("re_type", "2")]
        for k, v in want:
            if r.field(k) != v:
                fails.append(f"report {op}: {k}={r.field(k)!r}, expected {v!r}")
        tail = f[10:]
        if tail != [("op_type", op)] + content + [("task_id", task)] + extra:
            fails.append(f"report {op}: event fields {tail}")
        if dict(r.query).get("app") != "quillet-e2e" or dict(r.query).get("uuid") != state["uuid"]:
            fails.append(f"report {op}: query {r.query}")
    ids = [dict(r.query).get("vno") for r in reports]
    if len(set(ids)) != 3:
        fails.append(f"sequence ids are not distinct: {ids}")
    parts = [stats.sequence_parts(v) for v in ids]
    if None not in parts and parts != sorted(parts):
        fails.append(f"sequence ids do not rise: {ids}")
    return fails


def cleanup(ctx):
    if "server" in state:
        state["server"].stop()
    stats_setup.unmark(ctx)
