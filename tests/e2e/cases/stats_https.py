"""Hook of stats_https.nsi: the one report must arrive over TLS, valid."""
import pathlib
import sys

sys.path.insert(0, str(pathlib.Path(__file__).resolve().parent.parent / "servers"))
import certs  # noqa: E402
import stats  # noqa: E402
import stats_setup  # noqa: E402

state = {}


def setup(ctx):
    made = certs.make_trusted(ctx, state)
    stats_setup.mark_physical(ctx)
    state["server"] = stats.StatsServer(stats_setup.checksum_suffix(ctx), certfile=made["cert"], keyfile=made["key"])
    return {"STATS": f"https://localhost:{state['server'].port}/report"}


def check(ctx, values):
    fails = stats_setup.one_report(state["server"], "over https",
                                   [("op_type", "4"), ("task_id", "secure"), ("channel_info", "tls")])
    reports = state["server"].reports
    if reports and reports[0].field("pg") is not None:
        fails.append("content count 0 still gave content fields")
    return fails


def cleanup(ctx):
    if "server" in state:
        state["server"].stop()
    stats_setup.unmark(ctx)
    certs.untrust(ctx, state)
