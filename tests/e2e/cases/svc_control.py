"""Hook of svc_control.nsi: a normal service and one that refuses the stop request, under names
unique to this run; both are deleted afterwards."""
import pathlib
import sys

sys.path.insert(0, str(pathlib.Path(__file__).parent))
import svc_helpers as sh  # noqa: E402

made = []


def setup(ctx):
    normal = sh.create(ctx, "normal")
    made.append(normal)
    nostop = sh.create(ctx, "nostop")
    made.append(nostop)
    return {"NORMAL": normal.name, "NORMAL_LOWER": normal.name.lower(), "NORMAL_DISPLAY": normal.display,
            "NOSTOP": nostop.name}


def check(ctx, values):
    fails = []
    normal, nostop = made
    if sh.state(ctx, normal.name) is not None:
        fails.append(f"service {normal.name} is still registered after its deletion")
    if sh.state(ctx, nostop.name) != 4:
        fails.append(f"service {nostop.name} refused the stop and should still run")
    return fails


def cleanup(ctx):
    for svc in made:
        sh.delete(ctx, svc)
    made.clear()
