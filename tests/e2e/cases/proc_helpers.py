"""Shared by the hooks that need our helper programs: copies of them under chosen names, started
under Wine in sessions of their own and ended by their ids."""
import itertools
import os
import pathlib
import shutil
import signal
import subprocess
import time

_starts = itertools.count()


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


START_WAIT = 120


def start(ctx, exe, seconds):
    """Starts a copy of the sleeper under Wine for `seconds`; returns it once it runs (it has
    created its marker file then), so programs started one after another are listed in that order."""
    marker = ctx.out / "started" / f"{next(_starts)}"
    marker.parent.mkdir(parents=True, exist_ok=True)
    proc = subprocess.Popen(["wine", windows_path(ctx, exe), seconds, ctx.winpath(marker)], env=ctx.env,
                            start_new_session=True, stdin=subprocess.DEVNULL, stdout=subprocess.DEVNULL,
                            stderr=subprocess.DEVNULL)
    deadline = time.monotonic() + START_WAIT
    while not marker.exists():
        if proc.poll() is not None:
            raise RuntimeError(f"{exe} ended at once with {proc.returncode}")
        if time.monotonic() >= deadline:
            end(proc)
            raise RuntimeError(f"{exe} did not run within {START_WAIT} s")
        time.sleep(0.05)
    return proc


def click_page(ctx, title, seen: pathlib.Path, seconds, steps):
    """Starts our helper that plays the user of the installer window `title` for up to `seconds`:
    for each (status-line prefix, button) of `steps` it waits for that line, writes what the page
    shows into `seen` and clicks the button."""
    return subprocess.Popen(
        ["wine", str(ctx.work / "tools" / "click_page.exe"), title, ctx.winpath(seen), seconds]
        + [part for step in steps for part in step], env=ctx.env, start_new_session=True,
        stdin=subprocess.DEVNULL, stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)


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
