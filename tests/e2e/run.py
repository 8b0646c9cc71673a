#!/usr/bin/env python3
"""End-to-end runner: makensis builds each case against the freshly built plug-in, Wine runs it
silently, and the results it wrote are checked. One list of cases runs in every setup (SETUPS): a
plug-in target in a 32-bit or a 64-bit prefix.

  run.py --work DIR [--arch win64] --prepare            make (or reuse) the prepared prefix
  run.py --plugins DIR --work DIR [--setup S] --case C  build and run tests/e2e/cases/C.nsi in setup S
  run.py --work DIR --stop                              stop the workers' wine servers
  run.py --list TARGET                                  the setups of that plug-in target, their cases
  run.py --work DIR --times                             how long each setup's cases took

Cases run side by side (ctest -j). Each run takes a worker: a numbered folder under the work
folder, held by a lock while the case runs, with its own copy of the prepared prefix and its own
wine server. So a case that stops its server, writes a registry key another case writes too, or
uses the service manager never meets another case. --prepare drops the workers' copies, so every
run starts from the prepared prefix.

A case may have a hook module cases/NAME.py with
  setup(ctx) -> dict of extra makensis defines   (before the build)
  check(ctx, values) -> list of failure texts    (after the run; values = VALUE lines)
  cleanup(ctx)                                   (always, at the end)
  NEEDS_DISPLAY = True    the installer gets an X display of its own
  SHOWN = True            the installer runs shown (no /S), on a display of its own; its script
                          defines QSHOWN before it includes quillet_test.nsh
  PORTS = (80, 443)       fixed loopback ports the hook binds. The case holds a machine-wide lock on
                          each for its whole run, so no other run, of this checkout or another, binds
                          them meanwhile. Servers on free ports (port 0) need nothing.
  HEAVY = True            the installer takes a GB or more: at most HEAVY_SLOTS such cases run at once
                          on the machine, whatever runs them
  COST = 50               about how many seconds the case takes: ctest starts the longest first
  ANSI = False            the case cannot run as an ANSI installer (say why); it then skips x86-ansi
  FIRST_IN_SESSION = True the worker's server is stopped before setup and after the run, so the first
                          program the hook starts is the first of a new Wine session (under Wine the
                          first entry of every process snapshot)
ctx is a Context: ctx.wine(...), ctx.reg(...), ctx.reg_add(...), ctx.work (the build's e2e folder,
with tools/), ctx.out (the case's own folder), ctx.prefix (the worker's prefix), ctx.env,
ctx.winpath(...), ctx.setup (its name, target, arch and ansi flag).

In the x86-ansi setup the installer is an ANSI one (makensis -XTarget x86-ansi -DANSI) and its texts
are in the code page of the prefix (Windows-1252: LC_ALL is C.UTF-8). A result outside that code page
reaches the installer as "?", so a check of such a text is the hook's: it records the value and
compares it with ctx.installer_text(expected), which is the text as such an installer holds it. (A
script's own text outside it is converted by makensis, which may pick a look-alike: U+FF0F is "/".)
"""
import argparse
import contextlib
import fcntl
import importlib.util
import os
import pathlib
import select
import shutil
import signal
import subprocess
import sys
import tempfile
import threading
import time
from typing import NamedTuple

HERE = pathlib.Path(__file__).resolve().parent
CASES = HERE / "cases"
RUN_TIMEOUT = 180
# Every checkout's runs take their machine-wide locks here, whatever TMPDIR says.
MACHINE_LOCKS = pathlib.Path("/tmp")
PORT_WAIT = 150
# Four setups of several checkouts at once, each running its heavy case, ran the machine out of
# memory.
HEAVY_SLOTS = 2
HEAVY_WAIT = 300
PREPARE_WAIT = 300
MAX_WORKERS = 64
# Wine's own program files in a prefix; a worker's copy links them instead of copying 580 MB.
LINKED_SUFFIXES = {".dll", ".exe", ".nls", ".sys", ".drv", ".vxd", ".ocx", ".cpl", ".acm", ".tlb", ".ds",
                   ".mod", ".msstyles"}
# Wine rewrites a prefix's program files when this file is newer than the prefix's stamp.
WINE_INF = pathlib.Path("/usr/share/wine/wine.inf")
ANSI_CODE_PAGE = "cp1252"


class Setup(NamedTuple):
    name: str
    target: str  # the plug-in's NSIS target, which makensis builds the installer for
    arch: str    # the prefix: win32, or win64 (which runs 32-bit programs under WoW64 too)

    @property
    def ansi(self):
        return self.target.endswith("-ansi")


SETUPS = {s.name: s for s in (
    Setup("x86-unicode", "x86-unicode", "win32"),
    # How most installers run: a 32-bit installer on 64-bit Windows.
    Setup("wow64", "x86-unicode", "win64"),
    Setup("amd64-unicode", "amd64-unicode", "win64"),
    Setup("x86-ansi", "x86-ansi", "win32"),
)}


def wine_env(prefix: pathlib.Path, arch: str = "win32") -> dict:
    env = dict(os.environ)
    for var in ("http_proxy", "https_proxy", "HTTP_PROXY", "HTTPS_PROXY", "all_proxy", "ALL_PROXY",
                "no_proxy", "NO_PROXY", "DISPLAY"):
        env.pop(var, None)
    # The locale fixes the prefix's code pages, whatever the caller's own locale.
    env.update(WINEARCH=arch, WINEPREFIX=str(prefix.resolve()), WINEDEBUG="-all",
               WINEDLLOVERRIDES="mscoree,mshtml=", LC_ALL="C.UTF-8")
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


def read_results(results: pathlib.Path, encoding="utf-16-le"):
    """What an installer wrote to its results file: its lines, its FAIL lines as failure texts,
    and its VALUE lines by label. An ANSI installer writes in its code page."""
    lines = results.read_bytes().decode(encoding, errors="replace").splitlines() if results.exists() else []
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
    def __init__(self, work: pathlib.Path, prefix: pathlib.Path, case: str, out: pathlib.Path = None,
                 setup: Setup = SETUPS["x86-unicode"]):
        self.work = work
        self.prefix = prefix
        self.case = case
        self.out = out or work / "cases" / setup.name / case
        self.setup = setup
        self.env = wine_env(prefix, setup.arch)
        self.winpath = winpath
        # Hooks write the registry in the prefix's own view: in a 64-bit prefix `wine reg` is the
        # 32-bit program, which would write the 32-bit view.
        self.reg_view = ["/reg:64"] if setup.arch == "win64" else []

    def wine(self, *args, timeout=120, check=True):
        code, out, err = run_bounded(["wine", *args], self.env, timeout)
        if check and code != 0:
            raise RuntimeError(f"wine {' '.join(args)} exited {code}: {err.decode(errors='replace')}")
        return out.decode(errors="replace")

    def tool(self, name, *args, **kw):
        """Runs one of our helper programs, built into the work folder's tools/."""
        return self.wine(str(self.work / "tools" / f"{name}.exe"), *args, **kw)

    def reg(self, *args, check=True):
        """`wine reg` in the prefix's own registry view."""
        return self.wine("reg", *args, *self.reg_view, check=check)

    def reg_add(self, key, name=None, kind="REG_SZ", data=None):
        args = ["add", key]
        args += ["/v", name] if name is not None else []
        args += ["/t", kind] if name is not None else []
        if data is not None:
            args += ["/d", data]
        self.reg(*args, "/f")

    def reg_delete(self, key):
        self.reg("delete", key, "/f", check=False)

    def read_results(self, results: pathlib.Path):
        return read_results(results, ANSI_CODE_PAGE if self.setup.ansi else "utf-16-le")

    def installer_text(self, text: str) -> str:
        """The text as this setup's installer holds it: in an ANSI one, each UTF-16 unit of a
        character outside its code page is "?" (a character past U+FFFF gives two)."""
        if not self.setup.ansi:
            return text
        return "".join(c if c.encode(ANSI_CODE_PAGE, errors="ignore") else "?" * (1 + (ord(c) > 0xFFFF))
                       for c in text)


def base_prefix(work: pathlib.Path, arch: str) -> pathlib.Path:
    return work / arch / "prefix"


def _wine_stamp():
    return str(int(WINE_INF.stat().st_mtime)) if WINE_INF.exists() else None


def _current(prefix: pathlib.Path) -> bool:
    """The prefix is complete and was made by the Wine installed now (which would otherwise
    rewrite its program files in place, and so the workers' links too)."""
    if not (prefix / "system.reg").exists():
        return False
    stamp = _wine_stamp()
    made = prefix / ".update-timestamp"
    return stamp is None or (made.exists() and made.read_text().strip() == stamp)


def prepare(work: pathlib.Path, arch: str = "win32") -> int:
    """Makes the prepared prefix unless a current one is there, and drops the workers' copies and
    the times of the last run."""
    prefix = base_prefix(work, arch)
    prefix.parent.mkdir(parents=True, exist_ok=True)
    fd = _lock(prefix.with_name("prepare.lock"), PREPARE_WAIT)
    if fd is None:
        print(f"another run kept preparing {prefix} for {PREPARE_WAIT} s")
        return 1
    try:
        drop_workers(work, arch)
        for setup in SETUPS.values():
            if setup.arch == arch:
                shutil.rmtree(work / "times" / setup.name, ignore_errors=True)
        if _current(prefix):
            print(f"reusing prefix {prefix}")
            return 0
        return _make_prefix(prefix, arch)
    finally:
        os.close(fd)


def _make_prefix(prefix: pathlib.Path, arch: str) -> int:
    if prefix.exists():
        shutil.rmtree(prefix)
    env = wine_env(prefix, arch)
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


def _lock(path: pathlib.Path, wait: float):
    """An open descriptor holding an exclusive lock on the file, or None when another process
    still holds it after `wait` seconds."""
    # Read-only: a lock file another user made is still ours to lock.
    fd = os.open(path, os.O_RDONLY | os.O_CREAT, 0o666)
    deadline = time.monotonic() + wait
    while True:
        try:
            fcntl.flock(fd, fcntl.LOCK_EX | fcntl.LOCK_NB)
            return fd
        except BlockingIOError:
            if time.monotonic() >= deadline:
                os.close(fd)
                return None
            time.sleep(0.1)


def _copy_prefix(base: pathlib.Path, dest: pathlib.Path):
    def place(src, dst):
        if pathlib.PurePath(src).suffix.lower() in LINKED_SUFFIXES:
            os.link(src, dst)
        else:
            shutil.copy2(src, dst)

    part = dest.with_name(dest.name + ".part")
    shutil.rmtree(part, ignore_errors=True)
    shutil.copytree(base, part, symlinks=True, copy_function=place)
    part.rename(dest)


class Worker:
    """A worker folder held by this process: its prefix (a copy of the prepared one) and its
    wine server."""

    def __init__(self, folder: pathlib.Path, lock_fd: int, arch: str):
        self.folder = folder
        self.prefix = folder / "prefix"
        self.env = wine_env(self.prefix, arch)
        self._lock_fd = lock_fd

    def start_server(self, display=None):
        """Keeps the worker's wine server and service processes up between calls, started without
        pipes of ours: a service process that inherited a call's pipes would hold that call's
        output open until it exits."""
        pid_file = self.folder / "wineserver.pid"
        if self._recorded_server(pid_file) is not None:
            return
        env = dict(self.env)
        if display:
            env["DISPLAY"] = display
        proc = subprocess.Popen(["wineserver", "-p"], env=env, start_new_session=True, stdin=subprocess.DEVNULL,
                                stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
        pid_file.write_text(str(proc.pid))
        # The prefix's service processes start with the first program and stay with the server.
        run_bounded(["wine", "cmd", "/c", "exit"], env, 120)

    def stop(self):
        if self.prefix.exists():
            run_bounded(["wineserver", "-k"], self.env, 60)
        pid_file = self.folder / "wineserver.pid"
        pid = self._recorded_server(pid_file)
        if pid is not None:
            try:
                os.kill(pid, signal.SIGKILL)
            except OSError:
                pass
        pid_file.unlink(missing_ok=True)

    def _recorded_server(self, pid_file):
        """The recorded pid while it is still a wine server of this prefix, else None. `wineserver
        -p` hands over to the server and exits, so the pid soon names nothing, and later maybe
        another program (pids wrap at 32768 here): killing it by number alone once killed another
        case's process."""
        try:
            pid = int(pid_file.read_text())
            comm = pathlib.Path(f"/proc/{pid}/comm").read_text().strip()
            environ = pathlib.Path(f"/proc/{pid}/environ").read_bytes().split(b"\0")
        except (OSError, ValueError):
            return None
        ours = f"WINEPREFIX={self.env['WINEPREFIX']}".encode() in environ
        return pid if comm.startswith("wineserver") and ours else None

    def release(self):
        os.close(self._lock_fd)


def _worker_folders(work: pathlib.Path, arch: str):
    folder = work / arch / "workers"
    return sorted(p for p in folder.iterdir() if p.is_dir()) if folder.exists() else []


def take_worker(work: pathlib.Path, arch: str = "win32") -> Worker:
    """The first worker no other process holds, with its copy of the prepared prefix."""
    base = base_prefix(work, arch)
    if not _current(base) and prepare(work, arch) != 0:
        raise RuntimeError("the prefix could not be prepared")
    folder = work / arch / "workers"
    folder.mkdir(parents=True, exist_ok=True)
    for number in range(MAX_WORKERS):
        fd = _lock(folder / f"{number}.lock", 0)
        if fd is None:
            continue
        worker = Worker(folder / str(number), fd, arch)
        if not (worker.prefix / "system.reg").exists():
            worker.folder.mkdir(exist_ok=True)
            _copy_prefix(base, worker.prefix)
        return worker
    raise RuntimeError(f"all {MAX_WORKERS} workers are busy")


def drop_workers(work: pathlib.Path, arch: str):
    """Stops and removes every worker's copy that no running case holds."""
    for folder in _worker_folders(work, arch):
        fd = _lock(folder.with_name(folder.name + ".lock"), 0)
        if fd is None:
            print(f"worker {folder} is in use; its copy stays")
            continue
        worker = Worker(folder, fd, arch)
        worker.stop()
        shutil.rmtree(folder)
        worker.release()


def stop(work: pathlib.Path) -> int:
    """Stops the servers of the workers that no running case holds, all at once."""
    workers = []
    for arch in sorted({s.arch for s in SETUPS.values()}):
        for folder in _worker_folders(work, arch):
            fd = _lock(folder.with_name(folder.name + ".lock"), 0)
            if fd is not None:
                workers.append(Worker(folder, fd, arch))
    threads = [threading.Thread(target=w.stop) for w in workers]
    for t in threads:
        t.start()
    for t in threads:
        t.join()
    for w in workers:
        w.release()
    return 0


@contextlib.contextmanager
def held_ports(ports):
    """Holds the machine-wide lock of each fixed port (in one order, so two runs never wait on
    each other crosswise)."""
    fds = []
    try:
        for port in sorted(set(ports)):
            path = MACHINE_LOCKS / f"quillet-e2e-port-{port}.lock"
            fd = _lock(path, 0)
            if fd is None:
                print(f"port {port} is held by another run; waiting for it")
                fd = _lock(path, PORT_WAIT)
            if fd is None:
                raise RuntimeError(f"port {port} stayed locked by another run for {PORT_WAIT} s")
            fds.append(fd)
        yield
    finally:
        for fd in fds:
            os.close(fd)


@contextlib.contextmanager
def heavy_slot(heavy: bool):
    """Holds one of the machine's slots for heavy cases while the case runs (none if not heavy)."""
    fd = None
    deadline = time.monotonic() + HEAVY_WAIT
    while heavy and fd is None:
        for slot in range(HEAVY_SLOTS):
            fd = _lock(MACHINE_LOCKS / f"quillet-e2e-heavy-{slot}.lock", 0)
            if fd is not None:
                break
        if fd is None:
            if time.monotonic() >= deadline:
                raise RuntimeError(f"no slot for a heavy case came free within {HEAVY_WAIT} s")
            time.sleep(0.2)
    try:
        yield
    finally:
        if fd is not None:
            os.close(fd)


def load_hook(case: str):
    path = CASES / f"{case}.py"
    if not path.exists():
        return None
    module_spec = importlib.util.spec_from_file_location(f"case_{case}", path)
    module = importlib.util.module_from_spec(module_spec)
    module_spec.loader.exec_module(module)
    return module


def _build_and_run(ctx, hook, plugins, case):
    """Failure texts of one case's set-up, build, run and checks."""
    defines = dict(hook.setup(ctx) or {}) if hook and hasattr(hook, "setup") else {}
    exe = ctx.out / "setup.exe"
    results = ctx.out / "results.txt"
    defines.update(OUTFILE=str(exe), RESULTS=winpath(results), PLUGINS=str(plugins.resolve()))
    if ctx.setup.ansi:
        defines["ANSI"] = 1
    shown = bool(hook and getattr(hook, "SHOWN", False))
    # The target comes before the script, which says `Unicode true` only when ANSI is not defined.
    cmd = ["makensis", "-V2", f"-XTarget {ctx.setup.target}", f"-X!addincludedir {HERE / 'nsis'}"]
    cmd += [f"-D{k}={v}" for k, v in defines.items()] + [str(CASES / f"{case}.nsi")]
    build = subprocess.run(cmd, capture_output=True, text=True, timeout=120)
    if build.returncode != 0:
        print(build.stdout, build.stderr)
        return [f"makensis could not build {case}"]
    started = time.monotonic()
    try:
        code, _, _ = run_bounded(["wine", str(exe)] + ([] if shown else ["/S"]), ctx.env, RUN_TIMEOUT)
    except subprocess.TimeoutExpired:
        return [f"{case} did not end within {RUN_TIMEOUT} s"]
    print(f"{case}: installer exited {code} after {time.monotonic() - started:.1f} s")
    lines, failures, values = ctx.read_results(results)
    for line in lines:
        print("  " + line)
    if code != 0 and not failures:
        failures.append(f"exit code {code}")
    if hook and hasattr(hook, "check"):
        failures += hook.check(ctx, values) or []
    return failures


def run_case(work: pathlib.Path, plugins: pathlib.Path, case: str, setup: Setup) -> int:
    hook = load_hook(case)
    out = work / "cases" / setup.name / case
    if out.exists():
        shutil.rmtree(out)
    out.mkdir(parents=True)
    started = time.time()
    with contextlib.ExitStack() as held:
        held.enter_context(held_ports(getattr(hook, "PORTS", ())))
        held.enter_context(heavy_slot(getattr(hook, "HEAVY", False)))
        worker = take_worker(work, setup.arch)
        held.callback(worker.release)
        print(f"{case} ({setup.name}): worker {worker.folder.name}")
        display, display_name = None, None
        if getattr(hook, "NEEDS_DISPLAY", False) or getattr(hook, "SHOWN", False):
            # The prefix's processes (its desktop among them) start with this display and end with
            # the server before the display goes.
            worker.stop()
            display, display_name = start_display()
            held.callback(stop_display, display)
            held.callback(worker.stop)
        if getattr(hook, "FIRST_IN_SESSION", False):
            worker.stop()
            held.callback(worker.stop)
        else:
            worker.start_server(display_name)
        ctx = Context(work, worker.prefix, case, out, setup)
        if display_name:
            ctx.env["DISPLAY"] = display_name
        if hook and hasattr(hook, "cleanup"):
            held.callback(hook.cleanup, ctx)
        failures = _build_and_run(ctx, hook, plugins, case)
    for f in failures:
        print("FAIL: " + f)
    print(f"{case}: {'passed' if not failures else 'failed'}")
    times = work / "times" / setup.name
    times.mkdir(parents=True, exist_ok=True)
    (times / case).write_text(f"{started} {time.time()} {'passed' if not failures else 'failed'}\n")
    return 0 if not failures else 1


def cases_of(setup: Setup):
    """The cases of the setup, with their costs."""
    for nsi in sorted(CASES.glob("*.nsi")):
        hook = load_hook(nsi.stem)
        if setup.ansi and not getattr(hook, "ANSI", True):
            continue
        yield nsi.stem, getattr(hook, "COST", 0)


def list_setups(target: str) -> int:
    """For CMake: one line "setup,arch,case,cost" per case of each setup of the plug-in target."""
    for setup in SETUPS.values():
        if setup.target == target:
            for case, cost in cases_of(setup):
                print(f"{setup.name},{setup.arch},{case},{cost}")
    return 0


def print_times(work: pathlib.Path) -> int:
    """Per setup of the last run: its cases, how many passed, the span from the first start to the
    last end (its cases ran side by side, beside other setups'), and the sum of the cases' times."""
    folder = work / "times"
    for times in sorted(folder.iterdir()) if folder.exists() else []:
        rows = [f.read_text().split() for f in times.iterdir()]
        if not rows:
            continue
        starts, ends = [float(r[0]) for r in rows], [float(r[1]) for r in rows]
        passed = sum(r[2] == "passed" for r in rows)
        print(f"e2e setup {times.name}: {passed} of {len(rows)} cases passed; {max(ends) - min(starts):.0f} s "
              f"from the first start to the last end, {sum(e - s for s, e in zip(starts, ends)):.0f} s of cases")
    return 0


def main() -> int:
    ap = argparse.ArgumentParser()
    ap.add_argument("--plugins", type=pathlib.Path, help="the plug-in folder (for --case)")
    ap.add_argument("--work", type=pathlib.Path)
    ap.add_argument("--setup", choices=sorted(SETUPS), default="x86-unicode")
    ap.add_argument("--arch", choices=("win32", "win64"), default="win32", help="the prefix --prepare makes")
    ap.add_argument("--prepare", action="store_true")
    ap.add_argument("--stop", action="store_true")
    ap.add_argument("--times", action="store_true")
    ap.add_argument("--list", metavar="TARGET")
    ap.add_argument("--case")
    a = ap.parse_args()
    if a.list:
        return list_setups(a.list)
    if not a.work:
        ap.error("--work is needed")
    # makensis runs in the case's folder: relative paths would point elsewhere from there.
    a.work = a.work.resolve()
    if a.prepare:
        return prepare(a.work, a.arch)
    if a.stop:
        return stop(a.work)
    if a.times:
        return print_times(a.work)
    if a.case and a.plugins:
        return run_case(a.work, a.plugins.resolve(), a.case, SETUPS[a.setup])
    ap.error("one of --prepare, --stop, --times, --list, --case (with --plugins)")


if __name__ == "__main__":
    sys.exit(main())
