#!/usr/bin/env python3
"""Cost of KillProcByFilePath with about 85 processes running, in a real installer under Wine,
side by side in one run with a bare loop of our own (bench/process_path_loop.c: a snapshot and,
for each entry, open, image name query, close) under the same Wine server. The path names no
running program, so every call walks every process and ends none. Figures are printed, never
judged; a call that ends something or answers other than -1 is reported and makes the exit code 1.

  bench/kill_by_path_wine.py --plugins dist/Plugins/x86-unicode --work build/windows/e2e
      [--arch win64] [--baseline <plug-in folder of an earlier build>]

The Wine prefix is the one the end-to-end runner keeps under --work (made when missing). With
--baseline the same installer is built against that plug-in too and timed in the same rounds.
"""
import argparse
import pathlib
import statistics
import sys
import tempfile

import wine_bench  # first: it puts the end-to-end runner's modules on the path
from wine_bench import e2e  # noqa: E402
sys.path.insert(0, str(wine_bench.HERE.parent / "tests" / "e2e" / "cases"))
import proc_helpers as ph  # noqa: E402

ROUNDS = 7
CALLS = 20
PROCESSES = 85
# The Wine session's own programs (services, devices, plug and play, rpc) and the installer.
SESSION_PROGRAMS = 8
NO_SUCH_PATH = r"C:\quillet-bench\none.exe"

SCRIPT = r"""Unicode true
SilentInstall silent
RequestExecutionLevel user
OutFile "${OUTFILE}"
!addplugindir "${PLUGINS}"

Section
  FileOpen $0 "${RESULTS}" w
  Quillet::KillProcByFilePath "${PATH}"
  Pop $4
  System::Call 'kernel32::GetTickCount() i .r1'
  StrCpy $5 0
  loop:
    Quillet::KillProcByFilePath "${PATH}"
    Pop $2
    StrCmp $2 "-1" +2
    StrCpy $4 $2
    IntOp $5 $5 + 1
    IntCmp $5 ${CALLS} 0 loop
  System::Call 'kernel32::GetTickCount() i .r3'
  IntOp $3 $3 - $1
  FileWrite $0 "$3 $4"
  FileClose $0
SectionEnd
"""


class Bench:
    def __init__(self, work: pathlib.Path, env: dict):
        self.work, self.env = work, env

    def build_loop(self):
        return wine_bench.build_loop(self.work / "process_path_loop.exe", "process_path_loop.c", "-lpsapi")

    def build_installer(self, plugins: pathlib.Path, name: str):
        script = self.work / "kill_by_path.nsi"
        script.write_text(SCRIPT)
        exe = self.work / f"kill_by_path_{name}.exe"
        results = self.work / f"results_{name}.txt"
        defines = {"OUTFILE": exe, "PLUGINS": plugins, "PATH": NO_SUCH_PATH, "CALLS": CALLS,
                   "RESULTS": e2e.winpath(results)}
        wine_bench.makensis(script, defines)
        return exe, results

    def run_installer(self, exe, results):
        """Milliseconds per call, or None when a call answered other than -1."""
        results.unlink(missing_ok=True)
        e2e.run_bounded(["wine", str(exe), "/S"], self.env, 600)
        ms, answer = results.read_text(encoding="latin-1").split()
        return int(ms) / CALLS if answer == "-1" else None

    def run_loop(self, exe):
        code, out, _ = e2e.run_bounded(["wine", str(exe), str(CALLS)], self.env, 600)
        entries, ms = out.decode().split()
        return int(entries), float(ms)


def spread(values):
    return f"median {statistics.median(values):7.2f}  min {min(values):7.2f}  max {max(values):7.2f}"


def main():
    ap = argparse.ArgumentParser()
    ap.add_argument("--plugins", required=True, type=pathlib.Path)
    ap.add_argument("--work", required=True, type=pathlib.Path)
    ap.add_argument("--arch", choices=("win32", "win64"), default="win32")
    ap.add_argument("--baseline", type=pathlib.Path)
    a = ap.parse_args()
    work = a.work.resolve()
    worker = e2e.take_worker(work, a.arch)
    sleepers = []
    try:
        worker.start_server()
        with tempfile.TemporaryDirectory(dir=work) as tmp:
            tmp = pathlib.Path(tmp)
            ctx = e2e.Context(work, worker.prefix, "kill_by_path_bench", tmp)
            ctx.env = worker.env
            sleeper = ph.place(ctx, "sleeper", ph.drive_c(ctx) / "quillet-bench" / "qbench.exe")
            for _ in range(PROCESSES - SESSION_PROGRAMS):
                sleepers.append(ph.start(ctx, sleeper, "600"))
            return measure(Bench(tmp, worker.env), a)
    finally:
        for proc in sleepers:
            ph.end(proc)
        worker.stop()
        worker.release()


def measure(bench, a):
    loop = bench.build_loop()
    plugins = {"Quillet": a.plugins.resolve()}
    if a.baseline:
        plugins["baseline"] = a.baseline.resolve()
    installers = {name: bench.build_installer(folder, name) for name, folder in plugins.items()}
    times = {name: [] for name in installers}
    bare, entries = [], 0
    bad = 0
    for _ in range(ROUNDS):
        entries, ms = bench.run_loop(loop)
        bare.append(ms)
        for name, (exe, results) in installers.items():
            ms = bench.run_installer(exe, results)
            if ms is None:
                print(f"{name}: a call for a path no program has did not answer -1")
                bad = 1
                continue
            times[name].append(ms)
    print(f"KillProcByFilePath with {entries} processes in the snapshot, {CALLS} calls a round, "
          f"{ROUNDS} rounds, ms per call:")
    print(f"  bare snapshot + open + image name loop  {spread(bare)}")
    for name, values in times.items():
        if not values:
            continue
        ratios = [v / b for v, b in zip(values, bare)]
        print(f"  {name:<38} {spread(values)}")
        print(f"  {name + ' / bare':<38} {statistics.median(values) / statistics.median(bare):7.2f} of the medians, "
              f"round by round {spread(ratios)}")
    return bad


if __name__ == "__main__":
    sys.exit(main())
