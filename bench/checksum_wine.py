#!/usr/bin/env python3
"""Throughput of FileContentCheckSumChecker in a real installer under Wine, side by side with
md5sum, sha1sum, sha256sum and Python's zlib.crc32 (1 MiB reads) on the same file, in one run. Figures
are printed, never judged; a wrong checksum result is reported and makes the exit code 1.
Each kind gets the median, fastest and slowest of its rounds on both sides, and the time ratio
Quillet / reference (above 1: Quillet is slower), of the medians and round by round.

  bench/checksum_wine.py --plugins dist/Plugins/x86-unicode --work build/windows/e2e [--mib 256]
      [--arch win64] [--baseline <plug-in folder of an earlier build>]

The Wine prefix is the one the end-to-end runner keeps under --work (made when missing). With
--baseline the same installer is built against that plug-in too and timed in the same rounds (a
kind it does not know gives no figure).
"""
import argparse
import hashlib
import statistics
import os
import pathlib
import subprocess
import sys
import time
import zlib

HERE = pathlib.Path(__file__).resolve().parent
sys.path.insert(0, str(HERE.parent / "tests" / "e2e"))
import run as e2e  # noqa: E402

ROUNDS = 7
KINDS = (("MD5", 0, "md5sum"), ("SHA-1", 1, "sha1sum"), ("CRC-32", 2, "zlib.crc32"), ("SHA-256", 3, "sha256sum"))
# An unknown kind answers at once: the first call loads the plug-in outside the timed calls.
WARM_UP = 4

SCRIPT = r"""Unicode true
SilentInstall silent
RequestExecutionLevel user
OutFile "${OUTFILE}"
!addplugindir "${PLUGINS}"

!macro Time kind expected
  System::Call 'kernel32::GetTickCount() i .r1'
  Quillet::FileContentCheckSumChecker "${FILE}" "${expected}" "${kind}"
  Pop $2
  System::Call 'kernel32::GetTickCount() i .r3'
  IntOp $3 $3 - $1
  FileWriteUTF16LE $0 "${kind} $3 $2$\r$\n"
!macroend

Section
  FileOpen $0 "${RESULTS}" w
  !insertmacro Time ${WARM_UP} x
%CALLS%
  FileClose $0
SectionEnd
"""


def zlib_crc(path):
    crc = 0
    with open(path, "rb") as f:
        while block := f.read(1 << 20):
            crc = zlib.crc32(block, crc)
    return crc


def build_installer(folder, name, plugins, data, expected):
    nsi = folder / f"{name}.nsi"
    calls = "\n".join(f"  !insertmacro Time {k} {expected[k]}" for _, k, _ in KINDS)
    nsi.write_text(SCRIPT.replace("%CALLS%", calls))
    exe, results = folder / f"{name}.exe", folder / f"{name}.txt"
    # The plug-in folder is named for its NSIS target, which the installer is built for.
    subprocess.run(["makensis", "-V2", f"-XTarget {plugins.name}", f"-DOUTFILE={exe}", f"-DPLUGINS={plugins}", f"-DFILE={e2e.winpath(data)}",
                    f"-DWARM_UP={WARM_UP}", f"-DRESULTS={e2e.winpath(results)}", str(nsi)],
                   check=True, capture_output=True, timeout=120)
    return exe, results


def run_installer(exe, results, env, into):
    """Runs one round; the kinds whose result was not "1"."""
    code, _, _ = e2e.run_bounded(["wine", str(exe), "/S"], env, 600)
    wrong = set()
    for line in results.read_bytes().decode("utf-16-le").splitlines():
        kind, ms, result = (int(x) for x in line.split())
        if kind == WARM_UP:
            continue
        if result != 1:
            wrong.add(kind)
        else:
            into.setdefault(kind, []).append(ms / 1000)
    return code, wrong


def main():
    ap = argparse.ArgumentParser()
    ap.add_argument("--plugins", required=True, type=pathlib.Path)
    ap.add_argument("--work", required=True, type=pathlib.Path)
    ap.add_argument("--mib", type=int, default=256)
    ap.add_argument("--arch", default="win32", help="the prefix: win32, or win64 for an amd64 plug-in")
    ap.add_argument("--baseline", type=pathlib.Path,
                    help="the plug-in folder of another build (an earlier commit), timed in the same rounds")
    a = ap.parse_args()
    a.work, a.plugins = a.work.resolve(), a.plugins.resolve()  # makensis runs elsewhere
    folder = a.work / "bench-checksum"
    folder.mkdir(parents=True, exist_ok=True)
    data = folder / "data.bin"
    if not data.exists() or data.stat().st_size != a.mib << 20:
        with open(data, "wb") as f:
            for _ in range(a.mib):
                f.write(os.urandom(1 << 20))
    content = data.read_bytes()  # also brings the file into the page cache
    expected = {0: hashlib.md5(content).hexdigest(), 1: hashlib.sha1(content).hexdigest(),
                2: format(zlib.crc32(content), "x"), 3: hashlib.sha256(content).hexdigest()}
    del content

    ours_exe = build_installer(folder, "bench", a.plugins, data, expected)
    base_exe = build_installer(folder, "baseline", a.baseline.resolve(), data, expected) if a.baseline else None
    references = {0: lambda: subprocess.run(["md5sum", str(data)], check=True, capture_output=True),
                  1: lambda: subprocess.run(["sha1sum", str(data)], check=True, capture_output=True),
                  2: lambda: zlib_crc(data),
                  3: lambda: subprocess.run(["sha256sum", str(data)], check=True, capture_output=True)}
    worker = e2e.take_worker(a.work, a.arch)
    ours, base, theirs, wrong, base_wrong, code = {}, {}, {}, set(), set(), 0
    try:
        worker.start_server()
        # Rounds interleave the installers and the references, so load from elsewhere on the
        # machine weighs on every side alike; every round's figure is kept.
        for _ in range(ROUNDS):
            code, w = run_installer(*ours_exe, worker.env, ours)
            wrong |= w
            if base_exe:
                _, w = run_installer(*base_exe, worker.env, base)
                base_wrong |= w
            for k, fn in references.items():
                started = time.perf_counter()
                fn()
                theirs.setdefault(k, []).append(time.perf_counter() - started)
    finally:
        worker.stop()
        worker.release()

    mib = a.mib
    print(f"checksum of a {mib} MiB file, {ROUNDS} rounds, {a.plugins.name} in a {a.arch} prefix; "
          f"installer exit code {code}")
    print("seconds as median [fastest-slowest]; ratio = Quillet time / reference time, of the medians "
          "and the range of the rounds' ratios")

    def row(label, q, t, tool):
        if not q:
            return f"{label:16} {'no figure':>30}"
        qm, tm = statistics.median(q), statistics.median(t)
        rounds = sorted(x / y for x, y in zip(q, t))
        return (f"{label:16} {qm:6.3f} s [{min(q):.3f}-{max(q):.3f}] {mib / qm:5.0f} MiB/s  "
                f"{tool:>10} {tm:6.3f} s [{min(t):.3f}-{max(t):.3f}] {mib / tm:5.0f} MiB/s  "
                f"{qm / tm:5.2f}  {rounds[0]:.2f}-{rounds[-1]:.2f}")

    print(f"{'kind':16} {'Quillet (Wine)':>30} {'reference':>38} {'ratio':>6} {'per round':>12}")
    for name, k, tool in KINDS:
        print(row(name, ours.get(k), theirs[k], tool))
        if base_exe:
            print(row(f"  baseline", base.get(k), theirs[k], tool))
    if wrong:
        print("WRONG RESULT for selector(s) " + ", ".join(map(str, sorted(wrong))))
    if base_wrong:
        print("the baseline gave no match for selector(s) " + ", ".join(map(str, sorted(base_wrong))))
    return 1 if wrong or code != 0 else 0


if __name__ == "__main__":
    sys.exit(main())
