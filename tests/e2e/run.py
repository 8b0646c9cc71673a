#!/usr/bin/env python3
"""End-to-end runner: makensis builds each case against the freshly built plug-in, Wine runs it
silently in a 32-bit prefix made for these runs, and the results it wrote are checked.

  run.py --plugins DIR --work DIR --prepare     make (or reuse) the prefix
  run.py --plugins DIR --work DIR --case NAME   build and run tests/e2e/cases/NAME.nsi
  run.py --plugins DIR --work DIR --stop        stop this prefix's wineserver

A case may have a hook module cases/NAME.py with
  setup(ctx) -> dict of extra makensis defines   (before the build)
  check(ctx, values) -> list of failure texts    (after the run; values = VALUE lines)
  cleanup(ctx)                                   (always, at the end)
  NEEDS_DISPLAY = True                           (the installer gets an X display of its own)
ctx is a Context: ctx.wine(...), ctx.reg_add(...), ctx.work, ctx.env, ctx.winpath(...).
"""
import argparse
import importlib.util
import os
import pathlib
import select
import shutil
import signal
import subprocess
import sys
import tempfile
import time

HERE = pathlib.Path(__file__).resolve().parent
CASES = HERE / "cases"
RUN_TIMEOUT = 180


def wine_env(prefix: pathlib.Path) -> dict:
    env = dict(os.environ)
    for var in ("http_proxy", "https_proxy", "HTTP_PROXY", "HTTPS_PROXY", "all_proxy", "ALL_PROXY",
                "no_proxy", "NO_PROXY", "DISPLAY"):
        env.pop(var, None)
    env.update(WINEARCH="win32", WINEPREFIX=str(prefix.resolve()), WINEDEBUG="-all", WINEDLLOVERRIDES="mscoree,mshtml=")
    return env


def winpath(path) -> str:
    return "Z:" + str(pathlib.Path(path).resolve()).replace("/", "\\")


def run_bounded(cmd, env, timeout):
    """Runs a command in its own process group and returns (exit code, stdout, stderr) as bytes;
    on time-out the whole group is killed. Output goes through files, not pipes: Wine's own
    processes (services, the crash debugger) may inherit them and outlive the command."""
    with tempfile.TemporaryFile() as out, tempfile.TemporaryFile() as err:
        proc = subprocess.Popen(cmd, env=env, start_new_session=True, stdin=subprocess.DEVNULL,
                                stdout=out, stderr=err)
        try:
            proc.wait(timeout=timeout)
        except subprocess.TimeoutExpired:
            os.killpg(proc.pid, signal.SIGKILL)
            proc.wait()
            raise
        out.seek(0)
        err.seek(0)
        return proc.returncode, out.read(), err.read()


def read_results(results: pathlib.Path):
    """What an installer wrote to its results file: its lines, its FAIL lines as failure texts,
    and its VALUE lines by label."""
    lines = results.read_bytes().decode("utf-16-le").splitlines() if results.exists() else []
    failures, values = [], {}
    for line in lines:
        parts = line.split("|")
        if parts[0] == "FAIL":
            failures.append(f"{parts[1]}: got {parts[2]!r}, expected {parts[3]!r}")
        elif parts[0] == "VALUE":
            values[parts[1]] = "|".join(parts[2:])
    if "DONE" not in lines:
        failures.append("the installer did not reach its end (no DONE line)")
    return lines, failures, values


class Context:
    def __init__(self, work: pathlib.Path, prefix: pathlib.Path, case: str):
        self.work = work
        self.prefix = prefix
        self.case = case
        self.env = wine_env(prefix)
        self.winpath = winpath

    def wine(self, *args, timeout=120, check=True):
        code, out, err = run_bounded(["wine", *args], self.env, timeout)
        if check and code != 0:
            raise RuntimeError(f"wine {' '.join(args)} exited {code}: {err.decode(errors='replace')}")
        return out.decode(errors="replace")

    def tool(self, name, *args, **kw):
        """Runs one of our helper programs, built into the work folder's tools/."""
        return self.wine(str(self.work / "tools" / f"{name}.exe"), *args, **kw)

    def reg_add(self, key, name=None, kind="REG_SZ", data=None):
        args = ["reg", "add", key]
        args += ["/v", name] if name is not None else []
        args += ["/t", kind] if name is not None else []
        if data is not None:
            args += ["/d", data]
        self.wine(*args, "/f")

    def reg_delete(self, key):
        self.wine("reg", "delete", key, "/f", check=False)

    read_results = staticmethod(read_results)


def prepare(work: pathlib.Path) -> int:
    prefix = work / "prefix"
    if (prefix / "system.reg").exists():
        print(f"reusing prefix {prefix}")
        return 0
    if prefix.exists():
        shutil.rmtree(prefix)
    work.mkdir(parents=True, exist_ok=True)
    env = wine_env(prefix)
    code, _, _ = run_bounded(["wineboot", "-i"], env, 240)
    # A crash must fail its case at once, not wait in the automatic debugger.
    run_bounded(["wine", "reg", "delete", r"HKLM\Software\Microsoft\Windows NT\CurrentVersion\AeDebug",
                 "/v", "Debugger", "/f"], env, 120)
    run_bounded(["wineserver", "-w"], env, 60)
    ok = code == 0 and (prefix / "system.reg").exists()
    print(f"prefix {prefix}: {'ready' if ok else 'failed'}")
    return 0 if ok else 1


def start_display():
    """Starts Xvfb on a display number it picks itself; returns the process and the DISPLAY text."""
    read_end, write_end = os.pipe()
    proc = subprocess.Popen(["Xvfb", "-displayfd", str(write_end), "-nolisten", "tcp", "-screen", "0", "1024x768x24"],
                            pass_fds=(write_end,), start_new_session=True, stdin=subprocess.DEVNULL,
                            stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
    os.close(write_end)
    number = b""
    deadline = time.monotonic() + 20
    while not number.endswith(b"\n") and time.monotonic() < deadline:
        ready, _, _ = select.select([read_end], [], [], max(0.0, deadline - time.monotonic()))
        chunk = os.read(read_end, 16) if ready else b""
        if not chunk:
            break
        number += chunk
    os.close(read_end)
    if not number.strip().isdigit():
        stop_display(proc)
        raise RuntimeError("Xvfb did not report a display")
    return proc, ":" + number.decode().strip()


def stop_display(proc):
    proc.terminate()
    try:
        proc.wait(timeout=10)
    except subprocess.TimeoutExpired:
        proc.kill()
        proc.wait()


def start_server(work: pathlib.Path, display=None):
    """Keeps this prefix's wine server and service processes up between calls, started without
    pipes of ours: a service process that inherited a call's pipes would hold that call's
    output open until it exits."""
    pid_file = work / "wineserver.pid"
    if pid_file.exists():
        try:
            os.kill(int(pid_file.read_text()), 0)
            return
        except (OSError, ValueError):
            pass
    env = wine_env(work / "prefix")
    if display:
        env["DISPLAY"] = display
    proc = subprocess.Popen(["wineserver", "-p"], env=env, start_new_session=True, stdin=subprocess.DEVNULL,
                            stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
    pid_file.write_text(str(proc.pid))
    # The prefix's service processes start with the first program and stay with the server.
    run_bounded(["wine", "cmd", "/c", "exit"], env, 120)


def stop(work: pathlib.Path) -> int:
    prefix = work / "prefix"
    if prefix.exists():
        run_bounded(["wineserver", "-k"], wine_env(prefix), 60)
    pid_file = work / "wineserver.pid"
    if pid_file.exists():
        try:
            os.kill(int(pid_file.read_text()), signal.SIGKILL)
        except (OSError, ValueError):
            pass
        pid_file.unlink()
    return 0


def load_hook(case: str):
    path = CASES / f"{case}.py"
    if not path.exists():
        return None
    module_spec = importlib.util.spec_from_file_location(f"case_{case}", path)
    module = importlib.util.module_from_spec(module_spec)
    module_spec.loader.exec_module(module)
    return module


def run_case(work: pathlib.Path, plugins: pathlib.Path, case: str) -> int:
    prefix = work / "prefix"
    if not (prefix / "system.reg").exists() and prepare(work) != 0:
        return 1
    out = work / "cases" / case
    if out.exists():
        shutil.rmtree(out)
    out.mkdir(parents=True)
    hook = load_hook(case)
    display, display_name = None, None
    if getattr(hook, "NEEDS_DISPLAY", False):
        # The prefix's processes (its desktop among them) start with this display and end with
        # the server before the display goes.
        stop(work)
        display, display_name = start_display()
    try:
        start_server(work, display_name)
    except BaseException:
        if display:
            stop(work)
            stop_display(display)
        raise
    ctx = Context(work, prefix, case)
    if display_name:
        ctx.env["DISPLAY"] = display_name
    failures = []
    try:
        defines = dict(hook.setup(ctx) or {}) if hook and hasattr(hook, "setup") else {}
        exe = out / "setup.exe"
        results = out / "results.txt"
        defines.update(OUTFILE=str(exe), RESULTS=winpath(results), PLUGINS=str(plugins.resolve()))
        cmd = ["makensis", "-V2", f"-X!addincludedir {HERE / 'nsis'}"]
        cmd += [f"-D{k}={v}" for k, v in defines.items()] + [str(CASES / f"{case}.nsi")]
        build = subprocess.run(cmd, capture_output=True, text=True, timeout=120)
        if build.returncode != 0:
            print(build.stdout, build.stderr)
            print(f"FAIL: makensis could not build {case}")
            return 1
        started = time.monotonic()
        try:
            code, _, err = run_bounded(["wine", str(exe), "/S"], ctx.env, RUN_TIMEOUT)
        except subprocess.TimeoutExpired:
            print(f"FAIL: {case} did not end within {RUN_TIMEOUT} s")
            return 1
        print(f"{case}: installer exited {code} after {time.monotonic() - started:.1f} s")
        lines, written, values = read_results(results)
        for line in lines:
            print("  " + line)
        failures += written
        if code != 0 and not failures:
            failures.append(f"exit code {code}")
        if hook and hasattr(hook, "check"):
            failures += hook.check(ctx, values) or []
    finally:
        if hook and hasattr(hook, "cleanup"):
            hook.cleanup(ctx)
        if display:
            stop(work)
            stop_display(display)
    for f in failures:
        print("FAIL: " + f)
    print(f"{case}: {'passed' if not failures else 'failed'}")
    return 0 if not failures else 1


def main() -> int:
    ap = argparse.ArgumentParser()
    ap.add_argument("--plugins", required=True, type=pathlib.Path)
    ap.add_argument("--work", required=True, type=pathlib.Path)
    ap.add_argument("--prepare", action="store_true")
    ap.add_argument("--stop", action="store_true")
    ap.add_argument("--case")
    a = ap.parse_args()
    # makensis runs in the case's folder: relative paths would point elsewhere from there.
    a.work, a.plugins = a.work.resolve(), a.plugins.resolve()
    if a.prepare:
        return prepare(a.work)
    if a.stop:
        return stop(a.work)
    if a.case:
        return run_case(a.work, a.plugins, a.case)
    ap.error("one of --prepare, --stop, --case")


if __name__ == "__main__":
    sys.exit(main())
