"""Hook of svc_bounded.nsi: a service that fails while starting and one that hangs in start
pending (it stops by itself after 8 s), under names unique to this run, deleted afterwards.
The hanging start must end on missing progress, after its wait hint and the grace time and long
before the 60-second limit; the limit itself is followed on a fake clock in the unit tests."""
import pathlib
import sys

sys.path.insert(0, str(pathlib.Path(__file__).parent))
import svc_helpers as sh  # noqa: E402

COST = 7

made = []


def setup(ctx):
    fail = sh.create(ctx, "fail")
    made.append(fail)
    hang = sh.create(ctx, "hang", lifetime=8)
    made.append(hang)
    return {"FAIL": fail.name, "HANG": hang.name}


def check(ctx, values):
    fails = []
    hang_ms = int(values.get("ms hangs while starting", "-1"))
    if not 4000 <= hang_ms < 30000:
        fails.append(f"the hanging start took {hang_ms} ms; expected its 1 s hint and 3 s of grace, "
                     "far below the 60 s limit")
    fail_ms = int(values.get("ms fails while starting", "-1"))
    if not 0 <= fail_ms < 30000:
        fails.append(f"the failing start took {fail_ms} ms; it should end when the service stops")
    return fails


def cleanup(ctx):
    for svc in made:
        sh.delete(ctx, svc)
    made.clear()
