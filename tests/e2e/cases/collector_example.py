"""Hook of collector_example.nsi: examples/Quillet-statistics.nsi, built from the laid-out package
for the setup's target with STATS_URL naming a quillet-collector on SQLite, is installed and
uninstalled silently; the collector then holds its two events (install, uninstall) with the
example's fields."""
import pathlib
import re
import shutil
import subprocess
import sys

sys.path.insert(0, str(pathlib.Path(__file__).resolve().parent.parent / "servers"))
import collector  # noqa: E402
import stats_setup  # noqa: E402

COST = 15
state = {}


def dist(ctx):
    cache = (pathlib.Path(ctx.work).parent / "CMakeCache.txt").read_text()
    return pathlib.Path(re.search(r"^QUILLET_DIST:\w+=(.*)$", cache, re.M).group(1))


def setup(ctx):
    state["mac"], state["uuid"] = stats_setup.mark_physical(ctx)
    state["collector"] = c = collector.Collector(f"sqlite:{ctx.out / 'collector.db'}", ctx.out / "collector.log")
    pkg = ctx.out / "package"
    shutil.rmtree(pkg, ignore_errors=True)
    for part in ("Include", "Examples", f"Plugins/{ctx.setup.target}"):
        shutil.copytree(dist(ctx) / part, pkg / part)
    script = pkg / "Examples" / "Quillet" / "Quillet-statistics.nsi"
    cmd = ["makensis", "-V2", f"-XTarget {ctx.setup.target}", f"-DSTATS_URL=http://127.0.0.1:{c.port}/report",
           "-DSTATS_KEY=example-e2e"] + (["-DANSI"] if ctx.setup.ansi else []) + [str(script)]
    subprocess.run(cmd, check=True, capture_output=True, timeout=120)
    setup_exe = script.parent / "Quillet-statistics.exe"
    # A folder without spaces: the command line then carries /D= and _?= unquoted, as the installer
    # and the uninstaller must read them.
    folder = "C:\\quillet-statistics-example"
    # What the plug-in prints (its diagnostic lines) is kept for a failure's message.
    state["output"] = ctx.wine(ctx.winpath(setup_exe), "/S", "/D=" + folder, timeout=120)
    # _?= runs the uninstaller in place, so the wait covers it (else it copies itself away and runs on).
    state["output"] += ctx.wine(folder + "\\uninstall.exe", "/S", "_?=" + folder, timeout=120)
    return {}


def check(ctx, values):
    fails = []
    header, rows = state["collector"].rows()
    got = sorted((r["lt"], r["op_type"], r["task_id"], r["extra"], r["ver"], r["pro_id"], r["channel_info"],
                  r["uuid"]) for r in rows)
    want = sorted([("install", "1", "setup", "lang=1033", "1.0.0", "1001", "example", state["uuid"]),
                   ("uninstall", "2", "setup", "", "1.0.0", "1001", "example", state["uuid"])])
    if got != want:
        fails.append(f"the example's events are {got}, expected {want}\n{state['collector'].log()}"
                     f"installers' output: {state['output']!r}")
    return fails


def cleanup(ctx):
    if "collector" in state:
        state.pop("collector").stop()
    stats_setup.unmark(ctx)
