"""Hook of stats_volume.nsi: every one of COUNT events must arrive, valid, in the order it was
counted. The figures (count to last delivery, last delivery to the wait's return) are printed,
not judged; bench/stats_volume.py runs the same installer for its measurements."""
import pathlib
import sys

sys.path.insert(0, str(pathlib.Path(__file__).resolve().parent.parent / "servers"))
import stats  # noqa: E402
import stats_setup  # noqa: E402

COUNT = 1000
KEEP_ALIVE = True  # as real statistics servers keep connections (the benchmark tries both)
state = {}


def setup(ctx):
    state["mac"], state["uuid"] = stats_setup.mark_physical(ctx)
    state["server"] = stats.StatsServer(stats_setup.checksum_suffix(ctx), max_requests=COUNT + 10,
                                        keep_alive=KEEP_ALIVE)
    return {"STATS": f"http://127.0.0.1:{state['server'].port}/report", "APPKEY": "quillet-volume",
            "COUNT": str(COUNT)}


def figures(values):
    """Seconds from the first count to the last delivery and from the last delivery to the
    wait's return, or None when the installer recorded no ticks. Under Wine the installer's
    tick count is the host's raw monotonic clock, which the server stamps arrivals with."""
    reports = state["server"].reports
    try:
        first, waited = int(values["tick_first"]) / 1000, int(values["tick_waited"]) / 1000
    except (KeyError, ValueError):
        return None
    last = max((r.arrived for r in reports), default=first)
    return last - first, waited - last


def check(ctx, values):
    reports = state["server"].reports
    fails = []
    for r in reports:
        fails += [f"report {r.field('con_1_id')}: {p}" for p in r.problems][:5]
    if len(reports) != COUNT:
        fails.append(f"{len(reports)} reports arrived, expected {COUNT}")
    ids = [r.field("con_1_id") for r in reports]
    want = [str(i) for i in range(1, COUNT + 1)]
    if ids != want:
        wrong = next((i for i, (a, b) in enumerate(zip(ids, want)) if a != b), min(len(ids), len(want)))
        fails.append(f"events out of counting order from position {wrong + 1}: {ids[wrong:wrong + 5]}")
    seq = [stats.sequence_parts(dict(r.query).get("vno", "")) for r in reports]
    if None not in seq and seq != sorted(seq):
        fails.append("sequence ids do not rise in delivery order")
    connections = state["server"].connections
    if KEEP_ALIVE and connections > COUNT // 10:
        fails.append(f"{COUNT} reports came on {connections} connections: the sender did not keep its connection")
    measured = figures(values)
    if measured:
        print(f"  {COUNT} events on {connections} connections: first count to last delivery {measured[0]:.2f} s, "
              f"last delivery to WaitForComplete's return {measured[1]:.2f} s")
    return fails


def cleanup(ctx):
    if "server" in state:
        state["server"].stop()
    stats_setup.unmark(ctx)
