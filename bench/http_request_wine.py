#!/usr/bin/env python3
"""The cost of one HttpRequest (a 1 KiB GET over loopback) under Wine, x86, side by side in one
run with a bare WinHTTP client (a session per call), and the same request through an
auto-config script (settings stored as the proxy dialog writes them; the script answers DIRECT)
beside the request with no settings. Two ways, each round:
- in real installers (what a script sees, the host's own cost per call included) beside
  bench/http_request_loop.c: the time per call of each over many calls;
- in one process, call by call (bench/http_request_host.c calls the export as the host does),
  so that both sides of each ratio meet the same load at the same moment: the median of the
  call-by-call ratios.
With --baseline, a second plug-in folder (an earlier build) runs in the same rounds, so the
figures before and after a change come from one run. Figures are printed, never judged; a
request that does not return the body makes the exit code 1.

  bench/http_request_wine.py --plugins DIR --work build/windows/e2e [--baseline DIR] [--rounds 7] [--calls 200]

Each round runs every variant once (interleaved), each making one warm-up call and then the
measured calls; the time per call is the median over rounds, with the fastest and slowest round.
"""
import argparse
import pathlib
import statistics
import struct
import sys
import tempfile

import wine_bench  # first: it puts the end-to-end runner's modules on the path
from wine_bench import e2e  # noqa: E402
from loopback import Answer, LoopbackServer  # noqa: E402

BODY = b"x" * 1024
PAC = b'function FindProxyForURL(url, host) { return "DIRECT"; }\n'

SCRIPT = r"""Unicode true
SilentInstall silent
RequestExecutionLevel user
OutFile "${OUTFILE}"
!addplugindir "${PLUGINS}"
!define KEY "Software\Microsoft\Windows\CurrentVersion\Internet Settings\Connections"

Section
  !ifdef SETTINGS
    WriteRegBin HKCU "${KEY}" "DefaultConnectionSettings" ${SETTINGS}
  !else
    DeleteRegValue HKCU "${KEY}" "DefaultConnectionSettings"
  !endif
  Quillet::HttpRequest "${URL}" "GET" "" ""
  Pop $9
  System::Call 'kernel32::QueryPerformanceCounter(*l .r1)'
  StrCpy $0 0
  loop:
    Quillet::HttpRequest "${URL}" "GET" "" ""
    Pop $9
    IntOp $0 $0 + 1
    IntCmp $0 ${CALLS} done loop done
  done:
  System::Call 'kernel32::QueryPerformanceCounter(*l .r2)'
  System::Call 'kernel32::QueryPerformanceFrequency(*l .r3)'
  System::Int64Op $2 - $1
  Pop $4
  System::Int64Op $4 * 1000000
  Pop $4
  System::Int64Op $4 / $3
  Pop $4
  StrLen $6 $9
  DeleteRegValue HKCU "${KEY}" "DefaultConnectionSettings"
  FileOpen $5 "${RESULTS}" w
  FileWrite $5 "$4 $6"
  FileClose $5
SectionEnd
"""


def settings_hex(script_url):
    """DefaultConnectionSettings naming an auto-config script (flags: direct, script URL)."""
    data = struct.pack("<III", 0x46, 1, 1 | 4)
    for text in (b"", b"", script_url.encode()):
        data += struct.pack("<I", len(text)) + text
    return (data + bytes(32)).hex().upper()


def build_installer(work, name, plugins, url, calls, results, settings=None):
    script = work / f"{name}.nsi"
    script.write_text(SCRIPT)
    exe = work / f"{name}.exe"
    defines = {"OUTFILE": exe, "PLUGINS": plugins, "URL": url, "CALLS": calls, "RESULTS": e2e.winpath(results)}
    if settings:
        defines["SETTINGS"] = settings
    wine_bench.makensis(script, defines)
    return exe


def run_installer(env, exe, results):
    results.unlink(missing_ok=True)
    e2e.run_bounded(["wine", str(exe), "/S"], env, 300)
    us, length = (int(x) for x in results.read_text(encoding="latin-1").split())
    return us if length == min(len(BODY), 1023) else None  # the installer's string size cuts it


def run_loop(env, exe, port, calls):
    code, out, _ = e2e.run_bounded(["wine", str(exe), "127.0.0.1", str(port), "/body", str(calls)], env, 300)
    parts = out.decode().split()
    if code != 0 or len(parts) != 2 or int(parts[1]) != len(BODY):
        return None
    return int(parts[0])


def run_host(env, exe, dll, port, calls, script=None):
    """The median of the call-by-call ratios (second kind / first) over `calls` pairs."""
    code, out, _ = e2e.run_bounded(["wine", str(exe), dll, "127.0.0.1", str(port), "/body", str(calls),
                                    *([script] if script else [])], env, 300)
    lines = dict(line.split(" ", 1) for line in out.decode().splitlines() if " " in line)
    if code != 0 or "ratio" not in lines:
        return None
    return float(lines["ratio"].split()[0])


def answer(server, req):
    if req.target.startswith("/proxy.pac"):
        return Answer(200, PAC, [("Content-Type", "application/x-ns-proxy-autoconfig")])
    return Answer(200, BODY)


def main():
    ap = argparse.ArgumentParser()
    ap.add_argument("--plugins", required=True, type=pathlib.Path)
    ap.add_argument("--baseline", type=pathlib.Path)
    ap.add_argument("--work", required=True, type=pathlib.Path)
    ap.add_argument("--rounds", type=int, default=7)
    ap.add_argument("--calls", type=int, default=200)
    a = ap.parse_args()
    work = a.work.resolve()
    return wine_bench.in_prefix(work, lambda worker: measure(a, work, worker.env))


def measure(a, work, env):
    bad = 0
    per_round = a.calls + 1
    server = LoopbackServer(answer, lifetime=3600, max_requests=per_round * a.rounds * 16 + 100)
    url = f"http://127.0.0.1:{server.port}/body"
    settings = settings_hex(f"http://127.0.0.1:{server.port}/proxy.pac")
    builds = [("after", a.plugins.resolve())] + ([("before", a.baseline.resolve())] if a.baseline else [])
    times = {}
    with tempfile.TemporaryDirectory(dir=work) as tmp:
        tmp = pathlib.Path(tmp)
        results = tmp / "results.txt"
        loop = tmp / "http_request_loop.exe"
        host = tmp / "http_request_host.exe"
        for exe, source in ((loop, "http_request_loop.c"), (host, "http_request_host.c")):
            wine_bench.build_loop(exe, source, "-lwinhttp")
        variants = [("bare WinHTTP, a session per call", lambda: run_loop(env, loop, server.port, a.calls))]
        for name, plugins in builds:
            plain = build_installer(tmp, f"plain_{name}", plugins, url, a.calls, results)
            script = build_installer(tmp, f"script_{name}", plugins, url, a.calls, results, settings)
            variants.append((f"HttpRequest, no settings ({name})",
                             lambda exe=plain: run_installer(env, exe, results)))
            variants.append((f"HttpRequest, auto-config script ({name})",
                             lambda exe=script: run_installer(env, exe, results)))
        pairs = []
        for name, plugins in builds:
            dll = e2e.winpath(plugins / "Quillet.dll")
            pairs.append((f"export / bare WinHTTP ({name})",
                          lambda dll=dll: run_host(env, host, dll, server.port, a.calls)))
            pairs.append((f"auto-config script / no settings ({name})",
                          lambda dll=dll: run_host(env, host, dll, server.port, a.calls,
                                                   f"http://127.0.0.1:{server.port}/proxy.pac")))
        for _ in range(a.rounds):
            for label, run in pairs:
                r = run()
                if r is None:
                    print(f"{label}: a request did not return the body")
                    bad = 1
                    continue
                times.setdefault(label, []).append(r)
            for label, run in variants:
                us = run()
                if us is None:
                    print(f"{label}: a request did not return the body")
                    bad = 1
                    continue
                times.setdefault(label, []).append(us / a.calls)
    server.stop()

    print(f"1 KiB GET over loopback under Wine, x86, {a.calls} calls a run, {a.rounds} rounds; "
          "microseconds per call: median (fastest-slowest round)")
    for label, _ in variants:
        runs = times.get(label, [])
        if runs:
            print(f"  {label:48s} {statistics.median(runs):8.1f} ({min(runs):.1f}-{max(runs):.1f})")

    def ratio(top, bottom):
        t, b = times.get(top, []), times.get(bottom, [])
        if not t or not b:
            return "n/a"
        pairs = [x / y for x, y in zip(t, b)]
        return (f"{statistics.median(t) / statistics.median(b):.3f}x of the medians, round by round "
                f"{statistics.median(pairs):.3f}x ({min(pairs):.3f}-{max(pairs):.3f})")

    print("ratios (above 1: the first is slower)")
    for name, _ in builds:
        print(f"  no settings / bare WinHTTP ({name}):       "
              f"{ratio(f'HttpRequest, no settings ({name})', 'bare WinHTTP, a session per call')}")
        print(f"  auto-config script / no settings ({name}): "
              f"{ratio(f'HttpRequest, auto-config script ({name})', f'HttpRequest, no settings ({name})')}")
    print("in one process, call by call: the median of the call-by-call ratios, median over rounds "
          "(fastest-slowest round)")
    for label, _ in pairs:
        runs = times.get(label, [])
        if runs:
            print(f"  {label:48s} {statistics.median(runs):.3f}x ({min(runs):.3f}-{max(runs):.3f})")
    return bad


if __name__ == "__main__":
    sys.exit(main())
