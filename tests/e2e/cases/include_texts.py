"""Hook of include_texts.nsi: the source tree's Quillet.nsh, the download server, and our helper
that plays the user of the page. Afterwards: the page showed the German language strings; and
makensis refuses a QUILLET_TEXT_* defined after the include (the include has defined it already)."""
import pathlib
import subprocess
import sys

HERE = pathlib.Path(__file__).resolve().parent
sys.path.insert(0, str(HERE.parent / "servers"))
sys.path.insert(0, str(HERE))
import download  # noqa: E402
import proc_helpers  # noqa: E402

SHOWN = True
COST = 10

STEPS = [("Lade slow.bin (Test):", "2"), ("Abgebrochen (Test)", "Nochmal (Test)"),
         ("Lade slow.bin (Test):", "2"), ("Abgebrochen (Test)", "1")]

state = {}


def setup(ctx):
    defines = download.serve_case(ctx, state)
    state["seen"] = ctx.out / "seen.txt"
    state["clicker"] = proc_helpers.click_page(ctx, "Quillet page texts", state["seen"], "150", STEPS)
    return {**defines, "QUILLET_INCLUDE": str(HERE.parents[2] / "include")}


def late_define_refused(ctx):
    script = ctx.out / "late_define.nsi"
    script.write_text(f'!addincludedir "{HERE.parents[2] / "include"}"\n!include Quillet.nsh\n'
                      '!define QUILLET_TEXT_RETRY "Again"\nOutFile late.exe\nSection\nSectionEnd\n')
    build = subprocess.run(["makensis", "-V1", str(script)], capture_output=True, text=True, timeout=120,
                           cwd=ctx.out)
    return build.returncode != 0


def check(ctx, values):
    lines = state["seen"].read_text(encoding="utf-8").splitlines() if state["seen"].exists() else []
    seen = [lines[i] for i in range(0, len(lines) - 2, 3)]
    for text in seen:
        print(f"  the page showed {text!r}")
    fails = []
    if len(seen) != len(STEPS):
        fails.append(f"the helper took {len(seen)} of the {len(STEPS)} steps (the German texts did not show)")
    if not late_define_refused(ctx):
        fails.append("makensis took a QUILLET_TEXT_* defined after the include")
    return fails


def cleanup(ctx):
    if "clicker" in state:
        proc_helpers.end(state.pop("clicker"))
    download.stop_case(state)
