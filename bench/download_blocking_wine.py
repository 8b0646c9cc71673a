#!/usr/bin/env python3
"""Throughput of Quillet::Download in a real installer under Wine, side by side in one run with the
bare WinHTTP read loop (bench/download_loop.c) under the same Wine, both fetching the same file
from the loopback transfer server and writing it; then a download cut at 50 % and continued with
/RESUME, with the bytes the server sent for each try. Figures are printed, never judged; a download
that does not complete is reported and makes the exit code 1.

  bench/download_blocking_wine.py --plugins build/windows/dist/Plugins/x86-unicode --work build/windows/e2e [--mib 256]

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
SilentInstall silent
RequestExecutionLevel user
OutFile "${OUTFILE}"
!addplugindir "${PLUGINS}"

Section
  ; A first small download loads and warms up what every download uses (the plug-in, WinHTTP
  ; and what it loads, sockets), which the bare loop has loaded before it starts its clock.
  Quillet::Download "${WARMUP}" "${FILE}"
  Pop $0
  System::Call 'kernel32::GetTickCount() i .r1'
  Quillet::Download ${OPTIONS} "${URL}" "${FILE}"
  Pop $0
  System::Call 'kernel32::GetTickCount() i .r2'
  IntOp $2 $2 - $1
  FileOpen $3 "${RESULTS}" w
  FileWrite $3 "$0|$2"
  FileClose $3
SectionEnd
"""


def build_installer(work, plugins, name, url, options, target, results):
    script = work / f"{name}.nsi"
    script.write_text(SCRIPT)
    exe = work / f"{name}.exe"
    warmup = url.split("/", 3)
    defines = {"OUTFILE": exe, "PLUGINS": plugins, "URL": url, "OPTIONS": options, "FILE": e2e.winpath(target),
               "WARMUP": "/".join(warmup[:3]) + "/file/1048576/warmup",
               "RESULTS": e2e.winpath(results)}
    wine_bench.makensis(script, defines)
    return exe


def run_installer(env, exe, results):
    results.unlink(missing_ok=True)
    e2e.run_bounded(["wine", str(exe), "/S"], env, 600)
    text, ms = results.read_text(encoding="latin-1").split("|")
    return text, int(ms)


def main():
    ap = argparse.ArgumentParser()
    ap.add_argument("--plugins", required=True, type=pathlib.Path)
    ap.add_argument("--work", required=True, type=pathlib.Path)
    ap.add_argument("--mib", type=int, default=256)
    a = ap.parse_args()
    a.work, a.plugins = a.work.resolve(), a.plugins.resolve()  # makensis runs elsewhere
    return wine_bench.in_prefix(a.work, lambda worker: measure(a, a.work, worker.env))


def measure(a, work, env):
    bad = 0
    server = transfer.start(lifetime=3600, max_requests=100)
    big = a.mib * MIB
    with tempfile.TemporaryDirectory(dir=work) as tmp:
        tmp = pathlib.Path(tmp)
        target = tmp / "file.bin"
        results = tmp / "results.txt"
        loop = download_wine.build_loop(tmp)
        whole = build_installer(tmp, a.plugins, "whole", f"{server.base}/stream/{big}", "", target, results)
        loops, plugin = [], []
        for _ in range(ROUNDS):
            ms = download_wine.run_loop(env, loop, server.port, big, 65536, target)
            if ms is None:
                print("bare loop: the download did not complete")
                bad = 1
            else:
                loops.append(ms)
            text, ms = run_installer(env, whole, results)
            if text != "OK" or target.stat().st_size != big:
                print(f"Download: {text}")
                bad = 1
            plugin.append(ms)
        cut = build_installer(tmp, a.plugins, "resume", f"{server.base}/cut/{big}/bench", "/RETRY 1 /RESUME",
                              target, results)
        text, resume_ms = run_installer(env, cut, results)
        if text != "OK" or target.read_bytes() != transfer.content(1, big):
            print(f"Download /RESUME after a cut: {text}, or not the file")
            bad = 1
        tries = [(s.status, s.sent) for s in server.answers(f"/cut/{big}/bench")]
    server.stop()

    print(f"{a.mib} MiB over loopback under Wine, {ROUNDS} rounds, each the bare loop then Download:")
    for name, runs in (("bare WinHTTP loop, 65536-byte reads", loops), ("Download in an installer", plugin)):
        if runs:
            print(f"  {name:40s} median {download_wine.rate(big, statistics.median(runs)):6.1f} MiB/s, "
                  f"rounds (ms): {' '.join(str(round(ms)) for ms in runs)}")
    if len(loops) == len(plugin) and loops:
        ratios = [loop / ms for loop, ms in zip(loops, plugin)]
        print(f"  Download's speed / the bare loop's, round by round: {' '.join(f'{r:.2f}' for r in ratios)}; "
              f"median {statistics.median(ratios):.2f}")
    print("a download cut at 50 % and continued with /RESUME (status and body bytes the server sent, per try):")
    for no, (status, sent) in enumerate(tries, 1):
        print(f"  try {no}: {status}, {sent} bytes ({100 * sent / big:.1f} % of the file)")
    print(f"  the whole download took {resume_ms} ms (the pause before the second try included)")
    return bad


if __name__ == "__main__":
    sys.exit(main())
