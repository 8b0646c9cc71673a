#!/usr/bin/env python3
"""Statistics at volume through a real installer: N events counted in a row (the e2e case
stats_volume), delivered to a loopback statistics server. Prints, per count and round: how many
reports arrived and whether in counting order, first count to last delivery, last delivery to
WaitForComplete's return, and the installer's peak thread count. For scale it also prints what
the same server takes per report from a plain Python client, and the machine's load. Figures
only; nothing is asserted.

  bench/stats_volume.py --plugins build/<you>-win/dist/Plugins/x86-unicode --work build/<you>-win/e2e \\
                        [--counts 100 1000] [--rounds 3]

--work is the e2e runner's work folder (its prefix is made if missing); its wine server is
stopped at the end.
"""
import argparse
import gzip
import http.client
import os
import pathlib
import statistics
import subprocess
import sys
import tempfile
import time

ROOT = pathlib.Path(__file__).resolve().parent.parent
sys.path.insert(0, str(ROOT / "tests" / "e2e"))
import run  # noqa: E402

RUN_TIMEOUT = 120


def installer_pids(prefix, exe_name):
    """Ids of the Linux processes of this prefix that run the installer."""
    want = f"WINEPREFIX={prefix}".encode()
    pids = []
    for entry in os.listdir("/proc"):
        if not entry.isdigit():
            continue
        try:
            with open(f"/proc/{entry}/cmdline", "rb") as f:
                if exe_name.encode() not in f.read():
                    continue
            with open(f"/proc/{entry}/environ", "rb") as f:
                if want not in f.read().split(b"\0"):
                    continue
        except OSError:
            continue
        pids.append(entry)
    return pids


def thread_count(pids):
    total = 0
    for pid in pids:
        try:
            total += len(os.listdir(f"/proc/{pid}/task"))
        except OSError:
            pass
    return total


def server_floor(hook, requests=200):
    """Milliseconds per report that the statistics server alone takes, fed by a Python client."""
    server = hook.stats.StatsServer("x" * 11, max_requests=requests + 10)
    body = gzip.compress(b"lt=install`tm=1`uuid=0`ver=1`pro_id=1`os=1`resolution=1`mac=`channel_info=c`re_type=2"
                         b"`op_type=1`pg=1`con_ids=1`con_1_id=1`task_id=t")
    target = "/report?app=a&uuid=" + "0" * 32 + "&vno=AAAAAAAA_1700000000000000001&chk=0&zip=gzip"
    started = time.monotonic()
    try:
        for _ in range(requests):
            connection = http.client.HTTPConnection("127.0.0.1", server.port, timeout=10)
            connection.request("POST", target, body)
            connection.getresponse().read()
            connection.close()
    finally:
        server.stop()
    return (time.monotonic() - started) / requests * 1000


def run_once(work, worker, plugins, hook, count):
    prefix = worker.prefix.resolve()
    out = work / "cases" / "bench_volume"
    out.mkdir(parents=True, exist_ok=True)
    ctx = run.Context(work, prefix, "stats_volume", out)
    exe = out / "setup.exe"
    results = out / "results.txt"
    results.unlink(missing_ok=True)
    hook.COUNT = count
    try:
        defines = dict(hook.setup(ctx))
        defines.update(OUTFILE=str(exe), RESULTS=run.winpath(results), PLUGINS=str(plugins.resolve()))
        cmd = ["makensis", "-V2", f"-X!addincludedir {run.HERE / 'nsis'}"]
        cmd += [f"-D{k}={v}" for k, v in defines.items()] + [str(run.CASES / "stats_volume.nsi")]
        subprocess.run(cmd, check=True, capture_output=True, timeout=120)
        peak = 0
        with tempfile.TemporaryFile() as sink:
            proc = subprocess.Popen(["wine", str(exe), "/S"], env=ctx.env, start_new_session=True,
                                    stdin=subprocess.DEVNULL, stdout=sink, stderr=sink)
            deadline = time.monotonic() + RUN_TIMEOUT
            pids = []
            while proc.poll() is None and time.monotonic() < deadline:
                if not pids:
                    pids = installer_pids(prefix, exe.name)
                peak = max(peak, thread_count(pids))
                time.sleep(0.002)
            if proc.poll() is None:
                os.killpg(proc.pid, 9)
                proc.wait()
                return None
        _, _, values = run.read_results(results)
        reports = hook.state["server"].reports
        ids = [r.field("con_1_id") for r in reports]
        in_order = ids == [str(i) for i in range(1, count + 1)]
        measured = hook.figures(values) or (float("nan"), float("nan"))
        return len(reports), in_order, measured[0], measured[1], peak
    finally:
        hook.cleanup(ctx)


def main():
    ap = argparse.ArgumentParser()
    ap.add_argument("--plugins", required=True, type=pathlib.Path)
    ap.add_argument("--work", required=True, type=pathlib.Path)
    ap.add_argument("--counts", type=int, nargs="+", default=[100, 1000])
    ap.add_argument("--rounds", type=int, default=3)
    a = ap.parse_args()
    a.work, a.plugins = a.work.resolve(), a.plugins.resolve()  # makensis runs elsewhere
    work = a.work.resolve()
    hook = run.load_hook("stats_volume")
    print(f"load average {os.getloadavg()[0]:.2f}; the server alone takes "
          f"{server_floor(hook):.2f} ms per report from a Python client")
    worker = run.take_worker(work)
    worker.start_server()
    print(f"{'events':>7} {'round':>5} {'arrived':>8} {'in order':>8} {'count->last s':>14} "
          f"{'last->wait s':>13} {'peak threads':>12}")
    try:
        for count in a.counts:
            spans = []
            for i in range(a.rounds):
                got = run_once(work, worker, a.plugins, hook, count)
                if got is None:
                    print(f"{count:>7} {i + 1:>5}  did not end within {RUN_TIMEOUT} s")
                    continue
                arrived, in_order, span, tail, peak = got
                spans.append(span)
                print(f"{count:>7} {i + 1:>5} {arrived:>8} {'yes' if in_order else 'NO':>8} {span:>14.3f} "
                      f"{tail:>13.3f} {peak:>12}")
            if spans:
                median = statistics.median(spans)
                print(f"{count:>7} median first count to last delivery {median:.3f} s "
                      f"({median / count * 1000:.2f} ms per event)")
    finally:
        worker.stop()
        worker.release()
    return 0


if __name__ == "__main__":
    sys.exit(main())
