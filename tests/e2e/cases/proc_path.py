"""Hook of proc_path.nsi: a throwaway process first, then the sleeper as qsleep.exe on C: and on
Z: (this case's own folder) and as qroot.exe in C:'s root. Checks afterwards which of them the
installer ended."""
import pathlib
import sys

sys.path.insert(0, str(pathlib.Path(__file__).parent))
import proc_helpers as ph  # noqa: E402

started = {}
placed = []


def setup(ctx):
    c = ph.drive_c(ctx)
    throw = ph.place(ctx, "sleeper", c / "quillet-e2e" / "proc_path" / "qthrow.exe")
    a = ph.place(ctx, "sleeper", c / "quillet-e2e" / "proc_path" / "a" / "qsleep.exe")
    b = ph.place(ctx, "sleeper", ctx.out / "b" / "qsleep.exe")
    root = ph.place(ctx, "sleeper", c / "qroot.exe")
    placed.append(root)
    started["throw"] = ph.start(ctx, throw, "90")
    started["a"] = ph.start(ctx, a, "90")
    started["b"] = ph.start(ctx, b, "90")
    started["root"] = ph.start(ctx, root, "90")
    return {"SLEEP_B_UPPER": ctx.winpath(b).upper()}


def check(ctx, values):
    fails = []
    for name in ("b", "root"):
        if not ph.ended(started[name]):
            fails.append(f"sleeper {name} still runs after KillProcByFilePath")
    for name in ("throw", "a"):
        if started[name].poll() is not None:
            fails.append(f"sleeper {name} ended, though its path never matched")
    return fails


def cleanup(ctx):
    for proc in started.values():
        ph.end(proc)
    started.clear()
    for path in placed:
        path.unlink(missing_ok=True)
    placed.clear()
