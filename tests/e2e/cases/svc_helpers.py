"""Shared by the service hooks: services of the test service program, each with its own copy of
the program, created under names unique to the run and deleted afterwards. Every mode of the
program stops by itself after its lifetime, so a service that refuses to stop is gone soon
after the run as well."""
import os
import pathlib
import shutil
import sys
from dataclasses import dataclass

sys.path.insert(0, str(pathlib.Path(__file__).parent))
import proc_helpers as ph  # noqa: E402


@dataclass
class Service:
    name: str      # key name
    display: str   # display name
    exe: str       # the program's Windows path
    folder: pathlib.Path


def create(ctx, mode, lifetime=30) -> Service:
    """Creates a demand-start service running test_service.exe in `mode`."""
    # Display names are unique too, and a service of an earlier run may still be going away.
    run = os.getpid()
    folder = ph.drive_c(ctx) / "quillet-e2e" / "svc" / f"{mode}-{run}"
    exe = ph.place(ctx, "test_service", folder / f"qsvc_{mode}.exe")
    svc = Service(f"QuilletE2E{mode.capitalize()}{run}", f"Quillet E2E {mode} service {run}",
                  rf"C:\quillet-e2e\svc\{folder.name}\{exe.name}", folder)
    ctx.wine("sc", "create", svc.name, "binPath=", f"{svc.exe} {mode} {lifetime}", "start=", "demand",
             "displayname=", svc.display)
    return svc


def delete(ctx, svc: Service):
    """Deletes the service and its program's folder (a process still running keeps its file)."""
    ctx.wine("sc", "stop", svc.name, check=False)
    ctx.wine("sc", "delete", svc.name, check=False)
    shutil.rmtree(svc.folder, ignore_errors=True)


def state(ctx, name):
    """The state number `sc query` reports, or None when the service does not exist."""
    out = ctx.wine("sc", "query", name, check=False)
    for line in out.splitlines():
        if line.strip().startswith("STATE"):
            return int(line.split(":", 1)[1].split()[0])
    return None
