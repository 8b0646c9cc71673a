"""Hook of collector_store.nsi: quillet-collector on SQLite, and two of them on one throwaway
PostgreSQL cluster (started at once, so their migrations meet), each store behind a recording relay
(for PostgreSQL one that alternates between the two, as a load balancer would). Afterwards each holds the four counted events as rows with the
right fields and the two form posts unscrambled; every report was answered retmsg=succ; copies of
a real report with a checksum of another suffix, a cut body or a gzip bomb get the checksum and
the decode answers and add no row, and the report sent again is stored once. The dashboard, opened
in headless Chromium, shows their numbers (its screenshot stays in the case's folder)."""
import gzip
import pathlib
import re
import sys

sys.path.insert(0, str(pathlib.Path(__file__).resolve().parent.parent / "servers"))
import collector  # noqa: E402
import postgres  # noqa: E402
import stats_setup  # noqa: E402

COST = 20
state = {}
servers = {}

HEADER = ["lt", "tm", "uuid", "ver", "pro_id", "os", "resolution", "mac", "channel_info", "re_type", "op_type", "pg",
          "con_ids", "con_1_id", "con_2_id", "con_3_id", "task_id", "extra", "received_at"]
# (lt, ver, pro_id, channel, op_type, pg, con_ids, con_1_id, con_2_id, con_3_id, task_id, extra) by task
EVENTS = {
    "task-a": ("install", "1.2.3", "42", "kanal-\u00f6", "1", "11", "11", "11", "", "", ""),
    "task-b": ("install", "1.2.3", "42", "kanal-\u00f6", "1", "21", "21_22", "21", "22", "", "extra=two"),
    "task-c": ("install", "1.2.3", "42", "kanal-\u00f6", "2", "31", "31_32_33", "31", "32", "33", "k1=v1`k2=v2"),
    "task-d": ("uninstall", "1.2.4", "4294967295", "web", "2", "", "", "", "", "", ""),
}
FORMS = {"/form/plain": "user=alice&id=42", "/form/latin1": "caf\u00e9 \u00ff"}


def setup(ctx):
    state["mac"], state["uuid"] = stats_setup.mark_physical(ctx)
    state["suffix"] = stats_setup.checksum_suffix(ctx)
    state["cluster"] = postgres.Cluster(ctx.out)
    servers["sqlite"] = collector.Collector(f"sqlite:{ctx.out / 'collector.db'}", ctx.out / "sqlite.log")
    # Two collectors on the one database, started at once, behind one relay that alternates.
    servers["postgres"], servers["postgres-2"] = collector.start_together(
        (state["cluster"].url, ctx.out / "postgres.log"), (state["cluster"].url, ctx.out / "postgres-2.log"))
    servers["sqlite-relay"] = collector.Relay(servers["sqlite"])
    servers["postgres-relay"] = collector.Relay(servers["postgres"], servers["postgres-2"])
    return {"SQLITE": f"http://127.0.0.1:{servers['sqlite-relay'].port}",
            "POSTGRES": f"http://127.0.0.1:{servers['postgres-relay'].port}", "APPKEY": "quillet-e2e"}


def check_store(name):
    fails = []
    c, relay = servers[name], servers[name + "-relay"]
    reports = relay.reports()
    for req, status, body in reports:
        if body != b"retmsg=succ":
            fails.append(f"{name}: report {req.target} was answered {status} {body[:80]!r}")
    header, rows = c.rows()
    if header != HEADER:
        fails.append(f"{name}: export header {header}")
    by_task = {r["task_id"]: r for r in rows}
    if len(rows) != 4 or sorted(by_task) != sorted(EVENTS):
        return fails + [f"{name}: rows for tasks {[r['task_id'] for r in rows]}, expected {sorted(EVENTS)} once each"]
    for task, want in EVENTS.items():
        r = by_task[task]
        got = tuple(r[k] for k in ("lt", "ver", "pro_id", "channel_info", "op_type", "pg", "con_ids", "con_1_id",
                                   "con_2_id", "con_3_id", "extra"))
        if got != want:
            fails.append(f"{name}: {task}: {got}, expected {want}")
        if r["uuid"] != state["uuid"] or r["re_type"] != "2" or r["mac"] != "":
            fails.append(f"{name}: {task}: uuid {r['uuid']}, re_type {r['re_type']}, mac {r['mac']!r}")
        if not r["os"] or " x " not in r["resolution"] or not r["tm"].isdigit() or not r["received_at"].endswith("Z"):
            fails.append(f"{name}: {task}: os {r['os']!r}, resolution {r['resolution']!r}, tm {r['tm']!r}, "
                         f"received_at {r['received_at']!r}")

    # Altered copies of a real report: each gets its answer and adds no row; the report itself,
    # sent again, is answered and stays one row.
    req = reports[0][0]
    cut = req.body[:len(req.body) // 2]
    for what, target, body, answer in [
        ("another suffix", collector.resigned(req.target, "x" + state["suffix"][1:]), req.body,
         b"retmsg=error appchk"),
        ("a cut body", req.target, cut, b"retmsg=error decode"),
        ("a gzip bomb", req.target, collector.bomb(), b"retmsg=error decode"),
        ("a body that is not gzip", req.target, gzip.decompress(req.body), b"retmsg=error decode"),
        ("the report again", req.target, req.body, b"retmsg=succ"),
    ]:
        status, got = collector.send(c.port, "POST", target, body)
        if got != answer:
            fails.append(f"{name}: {what}: answered {status} {got[:80]!r}, expected {answer!r}")
    _, after = c.rows()
    if len(after) != 4:
        fails.append(f"{name}: {len(after)} rows after the altered copies, expected 4")
    log = c.log()
    if log.count("rejected report") < 4:
        fails.append(f"{name}: the log has {log.count('rejected report')} lines of rejected reports, expected 4:\n{log}")

    _, forms = c.rows("/forms.csv")
    got = {f["path"]: f["data"] for f in forms}
    if got != FORMS or len(forms) != 2:
        fails.append(f"{name}: form posts {got}, expected {FORMS}")
    return fails


def check_dashboard(ctx, name):
    """The numbers the dashboard shows in Chromium for the four events."""
    fails = []
    dom = collector.browse(servers[name], ctx.out / name, ctx.out / "dashboard.png" if name == "sqlite" else None)
    if collector.shown(dom, "events-total") is None:
        return [f"{name}: the dashboard has no numbers: {dom[:500]!r}"]
    for element, want in (("installs-total", "2"), ("uninstalls-total", "2"), ("events-total", "4")):
        if collector.shown(dom, element) != want:
            fails.append(f"{name}: the dashboard shows {element} {collector.shown(dom, element)!r}, expected {want}")
    for table, key, want in (("by-version", "1.2.3", ["1.2.3", "2", "1"]), ("by-version", "1.2.4", ["1.2.4", "0", "1"]),
                             ("by-channel", "kanal-\u00f6", ["kanal-\u00f6", "2", "1"]),
                             ("retention", "1.2.3", ["1.2.3", "1", "1", "1", "1"])):
        got = collector.table_row(dom, table, key)
        if got != want:
            fails.append(f"{name}: the dashboard's {table} row {key}: {got}, expected {want}")
    latest = re.findall(r"<td>(task-[a-d])</td>", dom)
    if sorted(latest) != sorted(EVENTS):
        fails.append(f"{name}: the dashboard's latest events are {latest}")
    return fails


def check(ctx, values):
    fails = check_store("sqlite") + check_store("postgres")
    fails += check_dashboard(ctx, "sqlite") + check_dashboard(ctx, "postgres")
    tables = state["cluster"].psql("SELECT count(*) FROM reports")
    if tables.strip() != "4":
        fails.append(f"postgres: the reports table holds {tables.strip()} rows, expected 4")
    for name in ("sqlite", "postgres", "postgres-2"):
        code = servers[name].stop()
        if code != 0:
            fails.append(f"{name}: the collector ended with {code} on SIGTERM")
    return fails


def cleanup(ctx):
    for name in ("sqlite-relay", "postgres-relay"):
        if name in servers:
            servers.pop(name).stop()
    for name in ("sqlite", "postgres", "postgres-2"):
        if name in servers:
            servers.pop(name).stop()
    if "cluster" in state:
        state.pop("cluster").stop()
    stats_setup.unmark(ctx)
