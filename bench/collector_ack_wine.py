#!/usr/bin/env python3
"""Reports from a real installer under Wine to quillet-collector builds, side by side in one run:
COUNT events counted in a row (the e2e case stats_volume) go to each collector given (a fresh
SQLite store each time), beside two baselines: the same installer reporting to the loopback
statistics server (which acknowledges a request's headers at once), and the plain WinHTTP client
(stats_post_loop.c, one kept connection) posting to each collector. Wine's HTTP client writes a
request's headers and its body separately, so a server that delays its acknowledgement of the
headers holds the body back until its delayed-ACK timer fires. Rounds interleave everything.
Prints each round (milliseconds per report, and for the installer the seconds from its first
count to WaitForComplete's return), then the median and spread (min-max) of milliseconds per
report. Figures only; nothing is asserted.

  bench/collector_ack_wine.py --collectors NAME=PROGRAM [NAME=PROGRAM ...] \\
      --plugins dist/Plugins/x86-unicode --work build/windows/e2e [--count 200] [--rounds 3]

The installer's milliseconds per report run from the first report's arrival to the last one's
(the collector's received_at, the loopback server's clock), so the sender's start and the wait's
floor (0.5 s) stay out; the plain client's are its whole loop ("run s") over the count. A run
counts only when every event arrived, in counting order ("arrived": the reports the server
stored, or that the plain client saw answered).
"""
import argparse
import datetime
import os
import pathlib
import statistics
import subprocess
import sys
import tempfile

ROOT = pathlib.Path(__file__).resolve().parent.parent
sys.path.insert(0, str(ROOT / "bench"))
sys.path.insert(0, str(ROOT / "tests" / "e2e"))
sys.path.insert(0, str(ROOT / "tests" / "e2e" / "servers"))
import collector  # noqa: E402
import run  # noqa: E402
import stats  # noqa: E402
import stats_setup  # noqa: E402
import stats_volume  # noqa: E402

RUN_TIMEOUT = 300


def build_installer(ctx, plugins, count, url):
    exe = ctx.out / f"volume-{count}.exe"
    defines = {"STATS": url, "APPKEY": "quillet-volume", "COUNT": str(count), "OUTFILE": str(exe),
               "RESULTS": run.winpath(ctx.out / "results.txt"), "PLUGINS": str(plugins)}
    cmd = ["makensis", "-V2", f"-X!addincludedir {run.HERE / 'nsis'}"]
    cmd += [f"-D{k}={v}" for k, v in defines.items()] + [str(run.CASES / "stats_volume.nsi")]
    subprocess.run(cmd, check=True, capture_output=True, timeout=120)
    return exe


def run_installer(ctx, plugins, count, url):
    """Seconds from the installer's first count to WaitForComplete's return, or None when it did
    not end."""
    exe = build_installer(ctx, plugins, count, url)
    results = ctx.out / "results.txt"
    results.unlink(missing_ok=True)
    try:
        run.run_bounded(["wine", str(exe), "/S"], ctx.env, RUN_TIMEOUT)
    except subprocess.TimeoutExpired:
        return None
    _, _, values = run.read_results(results)
    try:
        return (int(values["tick_waited"]) - int(values["tick_first"])) / 1000
    except (KeyError, ValueError):
        return None


def per_report(arrivals):
    """Milliseconds between reports, from the first arrival to the last."""
    return (max(arrivals) - min(arrivals)) * 1000 / (len(arrivals) - 1) if len(arrivals) > 1 else None


def to_collector(ctx, plugins, program, count):
    folder = pathlib.Path(tempfile.mkdtemp(dir=ctx.out))
    c = collector.Collector(f"sqlite:{folder / 'store.db'}", folder / "collector.log", program=program)
    try:
        seconds = run_installer(ctx, plugins, count, f"http://127.0.0.1:{c.port}/report")
        _, rows = c.rows()
        ordered = [r["con_1_id"] for r in rows] == [str(i) for i in range(1, count + 1)]
    finally:
        c.stop()
    arrivals = [datetime.datetime.fromisoformat(r["received_at"].replace("Z", "+00:00")).timestamp() for r in rows]
    return per_report(arrivals), seconds, ordered, len(rows)


def to_loopback(ctx, plugins, suffix, count):
    server = stats.StatsServer(suffix, max_requests=count + 10, keep_alive=True)
    try:
        seconds = run_installer(ctx, plugins, count, f"http://127.0.0.1:{server.port}/report")
        reports = server.valid_reports()
        ordered = [r.field("con_1_id") for r in reports] == [str(i) for i in range(1, count + 1)]
    finally:
        server.stop()
    return per_report([r.arrived for r in reports]), seconds, ordered, len(reports)


def plain_to_collector(ctx, loop, program, suffix, count):
    folder = pathlib.Path(tempfile.mkdtemp(dir=ctx.out))
    target, body = stats_volume.plain_report(suffix)
    body_file = folder / "body.gz"
    body_file.write_bytes(body)
    c = collector.Collector(f"sqlite:{folder / 'store.db'}", folder / "collector.log", program=program)
    try:
        got = stats_volume.post_plain(ctx.env, loop, c.port, target, count, body_file, "kept", RUN_TIMEOUT)
    finally:
        c.stop()
    answered = got is not None and got[0] == count
    return (got[1] / count if answered else None), (got[1] / 1000 if answered else None), answered, \
        (got[0] if got else 0)


def main():
    ap = argparse.ArgumentParser()
    ap.add_argument("--collectors", required=True, nargs="+", help="NAME=PROGRAM of a quillet-collector build")
    ap.add_argument("--plugins", required=True, type=pathlib.Path, help="folder holding Quillet.dll (x86-unicode)")
    ap.add_argument("--work", required=True, type=pathlib.Path)
    ap.add_argument("--count", type=int, default=200)
    ap.add_argument("--rounds", type=int, default=3)
    a = ap.parse_args()
    builds = [(name, pathlib.Path(path).resolve()) for name, _, path in (c.partition("=") for c in a.collectors)]
    plugins, work = a.plugins.resolve(), a.work.resolve()  # makensis runs elsewhere
    suffix = stats_setup.checksum_suffix(run.Context(work, work, "collector_ack", work))
    loop = stats_volume.build_loop(work)
    print(f"load average {os.getloadavg()[0]:.2f}; {a.count} reports a run")
    worker = run.take_worker(work)
    worker.start_server()
    ctx = run.Context(work, worker.prefix.resolve(), "collector_ack", work / "cases" / "bench_collector_ack")
    ctx.out.mkdir(parents=True, exist_ok=True)
    per = {}
    print(f"{'round':>5} {'client':>10} {'server':>16} {'ms/report':>10} {'run s':>7} {'ok':>3} {'arrived':>8}")

    def note(i, client, server, ms, seconds, ok, arrived):
        nan = float("nan")
        print(f"{i:>5} {client:>10} {server:>16} {nan if ms is None else ms:>10.3f} "
              f"{nan if seconds is None else seconds:>7.2f} {'yes' if ok else 'NO':>3} {arrived:>8}", flush=True)
        if ok and ms is not None:
            per.setdefault((client, server), []).append(ms)

    try:
        stats_setup.mark_physical(ctx)
        for i in range(1, a.rounds + 1):
            note(i, "installer", "loopback", *to_loopback(ctx, plugins, suffix, a.count))
            for name, program in builds:
                note(i, "installer", f"collector {name}", *to_collector(ctx, plugins, program, a.count))
                note(i, "plain", f"collector {name}", *plain_to_collector(ctx, loop, program, suffix, a.count))
        for (client, server), values in per.items():
            print(f"median {client:>10} {server:>16} {statistics.median(values):8.3f} "
                  f"({min(values):.3f}-{max(values):.3f}) ms/report")
    finally:
        stats_setup.unmark(ctx)
        worker.stop()
        worker.release()
    return 0


if __name__ == "__main__":
    sys.exit(main())
