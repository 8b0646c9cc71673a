"""Hook of sys_paths.nsi: a folder for the paths the installer creates, a file, paths of 160 and
161 ANSI bytes, a drive letter the prefix lacks; afterwards what was made and the free space
(compared with the blocks the file system gives unprivileged users, as Wine reports them)."""
import os
import string

GIB = 1024 ** 3
state = {}


def _free_gib(path):
    s = os.statvfs(path)
    return s.f_bavail * s.f_frsize / GIB


def _padded(base, total):
    """A path below `base` of exactly `total` units (all ASCII, so as many ANSI bytes)."""
    head = base + "\\"
    return head + "x" * (total - len(head))


def setup(ctx):
    folder = ctx.out / "t"
    folder.mkdir(parents=True)
    (folder / "file.txt").write_text("a file, not a folder")
    base = ctx.winpath(folder)
    drives = {p.lower() for p in os.listdir(ctx.prefix / "dosdevices")}
    nodrive = next(c + ":" for c in reversed(string.ascii_uppercase) if (c.lower() + ":") not in drives)
    state.update(folder=folder, base=base)
    state["free before"] = {"C": _free_gib(ctx.prefix / "drive_c"), "Z": _free_gib("/")}
    at160, at161 = _padded(base, 160), _padded(base, 161)
    state.update(at160=at160, at161=at161)
    return {"BASE": base, "AT160": at160, "AT161": at161, "FILE": base + "\\file.txt", "NODRIVE": nodrive,
            "LONG": "C:\\" + "y" * 1000}


def _unix(winpath):
    return winpath[2:].replace("\\", "/")


def check(ctx, values):
    fails = []
    folder = state["folder"]
    for rel in ("deep/er/and/deeper", "ends/with", "CONFIG"):
        if not (folder / rel).is_dir():
            fails.append(f"IsValidPath did not make {rel}")
    if not os.path.isdir(_unix(state["at160"])):
        fails.append("IsValidPath did not make the 160-byte path")
    if os.path.exists(_unix(state["at161"])):
        fails.append("IsValidPath made the 161-byte path")
    if not (folder / "file.txt").is_file():
        fails.append("the existing file is no longer a file")
    for bad in ("a", "a.", "a:b", "LPT1", "COM1", "con.txt", "Aux", "CONIN$", "conout$.log"):
        if (folder / bad).exists():
            fails.append(f"IsValidPath made {bad!r} for a path that breaks a rule")
    after = {"C": _free_gib(ctx.prefix / "drive_c"), "Z": _free_gib("/")}
    for label, drive in (("free C", "C"), ("free C below", "C"), ("free Z", "Z"), ("free long", "C")):
        got = values.get(label, "")
        low = min(state["free before"][drive], after[drive]) - 1.0
        high = max(state["free before"][drive], after[drive]) + 1.0
        try:
            ok = len(got.split(".")[-1]) == 2 and low <= float(got) <= high
        except ValueError:
            ok = False
        if not ok:
            fails.append(f"GetDriveFreeSpace {label}: {got!r}, expected two decimals in [{low:.2f}, {high:.2f}]")
    return fails
