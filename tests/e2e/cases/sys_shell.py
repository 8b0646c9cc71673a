"""Hook of sys_shell.nsi: a document type (.qltdoc) whose open command copies the document to a
marker file, an existing file of a type nobody handles, and a helper process of ours that holds
a named mutex for the run (ended by its id in cleanup). The GUIDs are judged here."""
import pathlib
import re
import sys
import time

sys.path.insert(0, str(pathlib.Path(__file__).parent))
import proc_helpers as ph  # noqa: E402

HELD = "Quillet.Test.HeldElsewhere"
DOC_KEY = r"HKCR\.qltdoc"
CLASS_KEY = r"HKCR\QuilletTest.Doc"
GUID = re.compile(r"^\{[0-9A-F]{8}-[0-9A-F]{4}-4[0-9a-f]{3}-[89AB][0-9A-F]{3}-[0-9A-F]{12}\}$")
state = {}


def _set_default(ctx, key, data):
    ctx.reg("add", key, "/ve", "/d", data, "/f")


def setup(ctx):
    folder = ctx.out
    doc = folder / "readme.qltdoc"
    doc.write_text("opened by the shell")
    (folder / "data.qltunknown").write_text("nobody opens this")
    opened = ctx.winpath(folder / "opened.txt")
    _set_default(ctx, DOC_KEY, "QuilletTest.Doc")
    _set_default(ctx, CLASS_KEY + r"\shell\open\command", f'C:\\windows\\system32\\cmd.exe /c copy "%1" "{opened}"')

    ready = folder / "held.ready"
    state["holder"] = ph.hold_mutex(ctx, HELD, ready)
    return {"BASE": ctx.winpath(folder), "DOC": ctx.winpath(doc), "OPENED": opened,
            "MARKER": ctx.winpath(folder / "marker.txt"), "UNKNOWN": ctx.winpath(folder / "data.qltunknown"),
            "HELD": HELD}


def _content(path, expected):
    """The file's text once it holds `expected` (the installer saw it appear, perhaps still empty),
    or what it holds after 10 s."""
    deadline = time.monotonic() + 10
    text = ""
    while time.monotonic() < deadline:
        text = path.read_text().strip() if path.exists() else ""
        if text == expected:
            break
        time.sleep(0.1)
    return text


def check(ctx, values):
    fails = []
    folder = ctx.out
    kept = folder / "kept.txt"
    if not kept.exists() or kept.read_text() != "written after both":
        fails.append(f"kept.txt holds {kept.read_text() if kept.exists() else None!r}: _CloseHandle closed the file")
    for name, expected in (("opened.txt", "opened by the shell"), ("marker.txt", "passed")):
        got = _content(folder / name, expected)
        if got != expected:
            fails.append(f"{name} holds {got!r}, expected {expected!r}")
    guids = [values.get("guid 1", ""), values.get("guid 2", "")]
    for g in guids:
        if not GUID.match(g):
            fails.append(f"GenerateGUID pushed {g!r}: not 38 units of upper-case groups with a lower-case third")
    if guids[0] == guids[1]:
        fails.append("GenerateGUID gave the same GUID twice")
    if state["holder"].poll() is not None:
        fails.append("the mutex holder ended before the check")
    return fails


def cleanup(ctx):
    if "holder" in state:
        ph.let_go(state.pop("holder"))
    ctx.reg_delete(DOC_KEY)
    ctx.reg_delete(CLASS_KEY)
