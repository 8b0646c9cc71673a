"""Hook of proc_path.nsi: the sleeper as qsleep.exe on C:, the first program of the Wine session
(under Wine the first entry of the process snapshot), then as qsleep.exe on Z: (this case's own
folder), as qroot.exe in C:'s root and as qdeep.exe at a path of 255
characters on C: (longer than 259 in the system's device form). Checks afterwards which of them
the installer ended."""
import pathlib
import sys

sys.path.insert(0, str(pathlib.Path(__file__).parent))
import proc_helpers as ph  # noqa: E402

FIRST_IN_SESSION = True
started = {}
placed = []
DEEP = "quillet-e2e\\proc_path\\deep\\"


def deep_path():
    """A C: path of 255 characters in two long folders (a Linux name holds at most 255 bytes)."""
    rest = 255 - len("C:\\" + DEEP) - len("\\\\qdeep.exe")
    return "C:\\" + DEEP + "d" * (rest // 2) + "\\" + "e" * (rest - rest // 2) + "\\qdeep.exe"


def setup(ctx):
    c = ph.drive_c(ctx)
    a = ph.place(ctx, "sleeper", c / "quillet-e2e" / "proc_path" / "a" / "qsleep.exe")
    b = ph.place(ctx, "sleeper", ctx.out / "b" / "qsleep.exe")
    root = ph.place(ctx, "sleeper", c / "qroot.exe")
    placed.append(root)
    deep = deep_path()
    ph.place(ctx, "sleeper", c.joinpath(*deep[3:].split("\\")))
    started["a"] = ph.start(ctx, a, "90")
    started["b"] = ph.start(ctx, b, "90")
    started["root"] = ph.start(ctx, root, "90")
    started["deep"] = ph.start(ctx, deep, "90")
    return {"SLEEP_B_UPPER": ctx.winpath(b).upper(), "DEEP_EXE": deep, "DEEP_DIR": deep.rsplit("\\", 1)[0]}


def check(ctx, values):
    fails = []
    for name in ("a", "b", "root", "deep"):
        if not ph.ended(started[name]):
            fails.append(f"sleeper {name} still runs after KillProcByFilePath")
    return fails


def cleanup(ctx):
    for proc in started.values():
        ph.end(proc)
    started.clear()
    for path in placed:
        path.unlink(missing_ok=True)
    placed.clear()
