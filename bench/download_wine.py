#!/usr/bin/env python3
"""Throughput and memory of DownloadFile in a real installer under Wine, side by side in one run
with a bare WinHTTP read loop of our own (bench/download_loop.c) under the same Wine, both
fetching from the loopback download server and writing the file. Also the installer's peak
working set with 64 MiB and 256 MiB downloads. Figures are printed, never judged; a download
that does not complete is reported and makes the exit code 1.

  bench/download_wine.py --plugins build/<you>-win/dist/Plugins/x86-unicode --work build/<you>-win/e2e [--mib 256]

The Wine prefix is the one the end-to-end runner keeps under --work (made when missing).
"""
import argparse
import pathlib
import statistics
import sys
import tempfile

import wine_bench  # first: it puts the end-to-end runner's modules on the path
import download  # noqa: E402
from wine_bench import e2e  # noqa: E402

ROUNDS = 3
MIB = 1 << 20

SCRIPT = r"""Unicode true
SilentInstall silent
RequestExecutionLevel user
OutFile "${OUTFILE}"
!addplugindir "${PLUGINS}"
!include LogicLib.nsh

Var Last

Function OnProgress
  Pop $Last
  ${If} $Last == "100"
  ${OrIf} $Last == "-1"
    Quillet::Finished
  ${EndIf}
FunctionEnd

; The working set and its peak, in bytes, into $7 and $8.
!macro Memory
  System::Call '*(i 40, i, i, i, i, i, i, i, i, i) p .r5'
  System::Call 'kernel32::K32GetProcessMemoryInfo(p -1, p r5, i 40) i .r6'
  System::Call '*$5(i, i, i .r8, i .r7)'
  System::Free $5
!macroend

Section
  Quillet::InstUnInstInit "http://127.0.0.1:9/unused" "key" "bench" 0 "0" "none"
  !insertmacro Memory
  StrCpy $R3 $7
  StrCpy $R4 $8
  ; A first small download loads and warms up what every download uses (WinHTTP, sockets,
  ; the worker's stack), so that the figures after it show what grows with the size.
  GetFunctionAddress $0 OnProgress
  Quillet::DownloadFile "${WARMUP}" "${FILE}" $0
  Pop $0
  ${If} $0 == "0"
    Quillet::WaitForFinish
  ${EndIf}
  Quillet::StopDownloadFile
  !insertmacro Memory
  StrCpy $3 $7
  StrCpy $4 $8
  GetFunctionAddress $0 OnProgress
  System::Call 'kernel32::GetTickCount() i .r1'
  Quillet::DownloadFile "${URL}" "${FILE}" $0
  Pop $0
  ${If} $0 == "0"
    Quillet::WaitForFinish
  ${EndIf}
  System::Call 'kernel32::GetTickCount() i .r2'
  Quillet::StopDownloadFile
  IntOp $2 $2 - $1
  !insertmacro Memory
  FileOpen $0 "${RESULTS}" w
  FileWrite $0 "$Last $2 $R3 $R4 $3 $4 $7 $8"
  FileClose $0
SectionEnd
"""


def build_loop(work):
    return wine_bench.build_loop(work / "download_loop.exe", "download_loop.c", "-lwinhttp")


def build_installer(work, plugins, url, target, results):
    script = work / "download_bench.nsi"
    script.write_text(SCRIPT)
    exe = work / f"download_bench_{url.rsplit('/', 1)[1]}.exe"
    defines = {"OUTFILE": exe, "PLUGINS": plugins.resolve(), "URL": url, "WARMUP": url.rsplit("/", 1)[0] + "/1048576",
               "FILE": e2e.winpath(target),
               "RESULTS": e2e.winpath(results)}
    wine_bench.makensis(script, defines)
    return exe


def run_installer(env, exe, results, size):
    results.unlink(missing_ok=True)
    e2e.run_bounded(["wine", str(exe), "/S"], env, 600)
    last, ms, cold, coldPeak, ws0, peak0, ws1, peak1 = (int(x) for x in results.read_text(encoding="latin-1").split())
    return {"ok": last == 100, "ms": ms, "cold": cold, "coldPeak": coldPeak, "ws0": ws0, "peak0": peak0, "ws1": ws1,
            "peak1": peak1, "size": size}


def run_loop(env, exe, port, size, buffer, target):
    code, out, err = e2e.run_bounded(["wine", str(exe), "127.0.0.1", str(port), f"/stream/{size}", str(buffer),
                                      e2e.winpath(target)], env, 600)
    parts = out.decode().split()
    if code != 0 or len(parts) != 2 or int(parts[0]) != size:
        return None
    return float(parts[1])


def rate(size, ms):
    return size / MIB / (ms / 1000) if ms > 0 else float("inf")


def main():
    ap = argparse.ArgumentParser()
    ap.add_argument("--plugins", required=True, type=pathlib.Path)
    ap.add_argument("--work", required=True, type=pathlib.Path)
    ap.add_argument("--mib", type=int, default=256)
    a = ap.parse_args()
    a.work, a.plugins = a.work.resolve(), a.plugins.resolve()  # makensis runs elsewhere
    work = a.work.resolve()
    return wine_bench.in_prefix(work, lambda worker: measure(a, work, worker.env))


def measure(a, work, env):
    bad = 0
    server = download.start(lifetime=3600)
    with tempfile.TemporaryDirectory(dir=work) as tmp:
        tmp = pathlib.Path(tmp)
        target = tmp / "file.bin"
        results = tmp / "results.txt"
        big, small = a.mib * MIB, 64 * MIB
        loop = build_loop(tmp)
        installer = build_installer(tmp, a.plugins, f"{server.base}/stream/{big}", target, results)
        installer64 = build_installer(tmp, a.plugins, f"{server.base}/stream/{small}", target, results)
        loop4k, loop64k, plugin = [], [], []
        for _ in range(ROUNDS):
            for buffer, into in ((4096, loop4k), (65536, loop64k)):
                ms = run_loop(env, loop, server.port, big, buffer, target)
                if ms is None:
                    print(f"bare loop ({buffer} B reads): the download did not complete")
                    bad = 1
                else:
                    into.append(ms)
            r = run_installer(env, installer, results, big)
            if not r["ok"] or target.stat().st_size != big:
                print("DownloadFile: the download did not complete")
                bad = 1
            plugin.append(r)
        r64 = run_installer(env, installer64, results, small)
        if not r64["ok"]:
            print("DownloadFile (64 MiB): the download did not complete")
            bad = 1
    server.stop()

    print(f"{a.mib} MiB over loopback under Wine, median of {ROUNDS} runs (MiB/s):")
    base = statistics.median(loop4k) if loop4k else 0
    for name, runs in (("bare WinHTTP loop, 4096-byte reads", loop4k), ("bare WinHTTP loop, 65536-byte reads", loop64k),
                       ("DownloadFile in an installer", [p["ms"] for p in plugin])):
        if runs:
            ms = statistics.median(runs)
            ratio = f"  ({base / ms:.2f}x the 4096-byte loop)" if base and name.startswith("Download") else ""
            print(f"  {name:40s} {rate(big, ms):8.1f}{ratio}")
    print("installer working set (MiB): at the start; after a 1 MiB warm-up download; after the measured one")
    for r in [plugin[-1], r64] if plugin else [r64]:
        print(f"  {r['size'] // MIB:4d} MiB download: peak {r['coldPeak'] / MIB:6.1f} -> {r['peak0'] / MIB:6.1f} -> "
              f"{r['peak1'] / MIB:6.1f} (growth {(r['peak1'] - r['peak0']) / MIB:+.2f} after the warm-up, "
              f"{(r['peak1'] - r['coldPeak']) / MIB:+.2f} from the start); working set {r['ws1'] / MIB:6.1f} at the end")
    return bad


if __name__ == "__main__":
    sys.exit(main())
