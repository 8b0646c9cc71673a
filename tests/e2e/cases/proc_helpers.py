"""Shared by the hooks that need our helper programs: copies of them under chosen names, started
under Wine in sessions of their own and ended by their ids."""
import os
import pathlib
import shutil
import signal
import subprocess
import time


def drive_c(ctx) -> pathlib.Path:
    return ctx.prefix / "drive_c"


def place(ctx, tool, dest: pathlib.Path) -> pathlib.Path:
    """Copies tools/<tool>.exe to dest (a Linux path) and returns dest."""
    dest.parent.mkdir(parents=True, exist_ok=True)
    shutil.copyfile(ctx.work / "tools" / f"{tool}.exe", dest)
    return dest


def windows_path(ctx, exe) -> str:
    """The program's path as Windows names it (a text is one already): C:\\... for a file in the
    prefix's drive (as a Z: path a long name below the worker's folder would pass the 260-character
    limit)."""
    if isinstance(exe, str):
        return exe
    try:
        return "C:\\" + str(exe.relative_to(drive_c(ctx))).replace("/", "\\")
    except ValueError:
        return ctx.winpath(exe)


def start(ctx, exe, *args, settle=1.0):
    """Starts a program under Wine; waits `settle` seconds so that programs started one after
    another appear in the process list in that order."""
    proc = subprocess.Popen(["wine", windows_path(ctx, exe), *args], env=ctx.env, start_new_session=True,
                            stdin=subprocess.DEVNULL, stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
    time.sleep(settle)
    if proc.poll() is not None:
        raise RuntimeError(f"{exe} ended at once with {proc.returncode}")
    return proc


def hold_mutex(ctx, name, ready: pathlib.Path):
    """Starts our helper that holds the named mutex for up to 120 s; returns it once it holds it
    (it writes `ready` then)."""
    proc = subprocess.Popen(["wine", str(ctx.work / "tools" / "hold_mutex.exe"), name, ctx.winpath(ready), "120"],
                            env=ctx.env, start_new_session=True,
                            stdin=subprocess.DEVNULL, stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
    deadline = time.monotonic() + 30
    while not ready.exists() and proc.poll() is None and time.monotonic() < deadline:
        time.sleep(0.1)
    if not ready.exists():
        end(proc)
        raise RuntimeError("the mutex holder did not get ready")
    return proc


def let_go(holder):
    """Ends a mutex holder from hold_mutex, by its id; its mutex goes with it."""
    holder.kill()
    holder.wait(timeout=30)


def ended(proc, within=5.0) -> bool:
    try:
        proc.wait(timeout=within)
        return True
    except subprocess.TimeoutExpired:
        return False


def end(proc):
    """Ends a program this hook started, by its process group id."""
    if proc.poll() is None:
        try:
            os.killpg(proc.pid, signal.SIGKILL)
        except ProcessLookupError:
            pass
        proc.wait(timeout=10)
