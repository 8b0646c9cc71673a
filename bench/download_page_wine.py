#!/usr/bin/env python3
"""What showing a download on the install page costs: in one shown installer under Wine (on an Xvfb
display of its own), the same file from the loopback transfer server, downloaded in a section with
/SILENT (nothing shown) and with its progress on the install page (/CANCEL too), in interleaved
rounds. Figures are printed, never judged; a download that does not complete makes the exit code 1.

  bench/download_page_wine.py --plugins build/windows/dist/Plugins/x86-unicode --work build/windows/e2e [--mib 128]

The Wine prefix is the one the end-to-end runner keeps under --work (made when missing).
"""
import argparse
import pathlib
import statistics
import sys
import tempfile

import wine_bench  # first: it puts the end-to-end runner's modules on the path
import download_wine  # noqa: E402
from wine_bench import e2e  # noqa: E402
import transfer  # noqa: E402

ROUNDS = 5
MIB = 1 << 20

SCRIPT = r"""Unicode true
RequestExecutionLevel user
OutFile "${OUTFILE}"
AutoCloseWindow true
Page instfiles
!addplugindir "${PLUGINS}"
!include LogicLib.nsh

!macro Timed OPTIONS
  System::Call 'kernel32::GetTickCount() i .r1'
  Quillet::Download ${OPTIONS} "${URL}" "${FILE}"
  Pop $0
  System::Call 'kernel32::GetTickCount() i .r2'
  IntOp $2 $2 - $1
  FileWrite $3 "${OPTIONS}|$0|$2$\n"
!macroend

Section
  ; A first small download loads and warms up what every download uses.
  Quillet::Download /SILENT "${WARMUP}" "${FILE}"
  Pop $0
  FileOpen $3 "${RESULTS}" w
  ${ForEach} $4 1 ${ROUNDS} + 1
    !insertmacro Timed "/SILENT"
    !insertmacro Timed "/CANCEL"
  ${Next}
  FileClose $3
SectionEnd
"""


def main():
    ap = argparse.ArgumentParser()
    ap.add_argument("--plugins", required=True, type=pathlib.Path)
    ap.add_argument("--work", required=True, type=pathlib.Path)
    ap.add_argument("--mib", type=int, default=128)
    a = ap.parse_args()
    a.work, a.plugins = a.work.resolve(), a.plugins.resolve()  # makensis runs elsewhere
    worker = e2e.take_worker(a.work)
    display = None
    try:
        # The prefix's processes start with the display and end with the server before it goes.
        worker.stop()
        display, name = e2e.start_display()
        worker.start_server(name)
        env = dict(worker.env, DISPLAY=name)
        return measure(a, a.work, env)
    finally:
        worker.stop()
        if display:
            e2e.stop_display(display)
        worker.release()


def measure(a, work, env):
    server = transfer.start(lifetime=3600, max_requests=100)
    big = a.mib * MIB
    try:
        with tempfile.TemporaryDirectory(dir=work) as tmp:
            tmp = pathlib.Path(tmp)
            script, exe, results = tmp / "page.nsi", tmp / "page.exe", tmp / "results.txt"
            script.write_text(SCRIPT)
            defines = {"OUTFILE": exe, "PLUGINS": a.plugins, "URL": f"{server.base}/stream/{big}",
                       "WARMUP": f"{server.base}/file/1048576/warmup", "FILE": e2e.winpath(tmp / "file.bin"),
                       "RESULTS": e2e.winpath(results), "ROUNDS": ROUNDS}
            wine_bench.makensis(script, defines)
            e2e.run_bounded(["wine", str(exe)], env, 900)
            lines = results.read_text(encoding="latin-1").split() if results.exists() else []
    finally:
        server.stop()
    times = {"/SILENT": [], "/CANCEL": []}
    bad = 0
    for line in lines:
        options, text, ms = line.split("|")
        if text != "OK":
            print(f"Download {options}: {text}")
            bad = 1
        times[options].append(int(ms))
    if any(len(runs) != ROUNDS for runs in times.values()):
        print(f"the installer recorded {len(lines)} of {2 * ROUNDS} downloads")
        return 1
    print(f"{a.mib} MiB over loopback in a shown installer under Wine, median of {ROUNDS} interleaved rounds:")
    silent = statistics.median(times["/SILENT"])
    for label, options in (("Download /SILENT (nothing shown)", "/SILENT"),
                           ("Download on the install page", "/CANCEL")):
        ms = statistics.median(times[options])
        print(f"  {label:36s} {download_wine.rate(big, ms):8.1f} MiB/s  ({ms:.0f} ms; "
              f"rounds {', '.join(str(t) for t in times[options])} ms)  {ms / silent:.3f}x the silent time")
    return bad


if __name__ == "__main__":
    sys.exit(main())
