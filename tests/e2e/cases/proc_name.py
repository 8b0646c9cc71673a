"""Hook of proc_name.nsi: the sleeper as qfirst.exe, the first program of the Wine session (under
Wine the first entry of the process snapshot), then as qsleep.exe from two folders, and under a name
of 199 characters."""
import pathlib
import sys

sys.path.insert(0, str(pathlib.Path(__file__).parent))
import proc_helpers as ph  # noqa: E402

FIRST_IN_SESSION = True
started = {}


def setup(ctx):
    root = ph.drive_c(ctx) / "quillet-e2e" / "proc_name"
    first = ph.place(ctx, "sleeper", root / "qfirst.exe")
    a = ph.place(ctx, "sleeper", root / "a" / "qsleep.exe")
    b = ph.place(ctx, "sleeper", root / "b" / "qsleep.exe")
    started["first"] = ph.start(ctx, first, "90")
    started["a"] = ph.start(ctx, a, "90")
    started["b"] = ph.start(ctx, b, "90")
    # A name of 199 characters, the most FindProc takes.
    long_name = "l" * 195 + ".exe"
    started["long"] = ph.start(ctx, ph.place(ctx, "sleeper", root / long_name), "90")
    return {"SLEEP_A": r"C:\quillet-e2e\proc_name\a\qsleep.exe", "LONG_NAME": long_name}


def check(ctx, values):
    fails = []
    for name in ("a", "b"):
        if not ph.ended(started[name]):
            fails.append(f"sleeper {name} still runs after KillProc")
    for name in ("first", "long"):
        if started[name].poll() is not None:
            fails.append(f"the {name} process ended, though its name never matched")
    return fails


def cleanup(ctx):
    for proc in started.values():
        ph.end(proc)
    started.clear()
