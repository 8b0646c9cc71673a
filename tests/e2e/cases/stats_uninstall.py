"""Hook of stats_uninstall.nsi: the uninstaller's one event must arrive, valid."""
import pathlib
import sys

sys.path.insert(0, str(pathlib.Path(__file__).resolve().parent.parent / "servers"))
import stats  # noqa: E402
import stats_setup  # noqa: E402

state = {}


def setup(ctx):
    state["mac"], state["uuid"] = stats_setup.mark_physical(ctx)
    state["server"] = stats.StatsServer(stats_setup.checksum_suffix(ctx))
    return {"STATS": f"http://127.0.0.1:{state['server'].port}/report"}


def check(ctx, values):
    return stats_setup.one_report(state["server"], "from the uninstaller",
                                  [("lt", "uninstall"), ("op_type", "2"), ("pro_id", "7"), ("ver", "2.0"),
                                   ("task_id", "remove"), ("con_ids", "70"), ("uuid", state["uuid"])])


def cleanup(ctx):
    if "server" in state:
        state["server"].stop()
    stats_setup.unmark(ctx)
