#!/usr/bin/env python3
"""Statistics at volume through a real installer: N events counted in a row (the e2e case
stats_volume), delivered to a loopback statistics server, side by side with a plain client
(stats_post_loop.c under the same Wine: N reports of one valid body, a session and connection
opened and closed for each) posting to the same kind of server. Rounds interleave the plug-in
builds given and the plain client. Prints, per count and server kind, each round, then the
median and spread (min-max) of milliseconds per report, and the plug-in's ratio to the plain
client (median of the rounds' ratios). Figures only; nothing is asserted.

  bench/stats_volume.py --plugins NAME=DIR [NAME=DIR ...] --work build/<you>-win/e2e \\
                        [--counts 100 1000 5000] [--rounds 5] [--servers close keep]

Each DIR holds a Quillet.dll (x86-unicode). Server kinds: "close" answers each request and
closes the connection; "keep" keeps connections open (acknowledging at once, as Wine's client
writes a request's headers and its body separately). --work is the e2e runner's work folder
(its prefix is made if missing); its wine server is stopped at the end.
"""
import argparse
import gzip
import hashlib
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


def build_loop(work):
    exe = work / "stats_post_loop.exe"
    subprocess.run(["i686-w64-mingw32-gcc", "-O2", "-static", "-s", "-o", str(exe),
                    str(ROOT / "bench" / "stats_post_loop.c"), "-lwinhttp"], check=True)
    return exe


def plain_report(suffix):
    """The target and gzip body of one report the statistics server accepts."""
    mac = "001a2b3c4d5e"
    uuid = hashlib.md5(mac.upper().encode()).hexdigest()
    colon = ":".join(mac[i:i + 2] for i in range(0, 12, 2))
    vno = "ABorPE1e_1700000000000000001"
    chk = hashlib.md5(("bench" + uuid + vno + suffix).encode()).hexdigest()[-8:]
    record = (f"lt=install`tm=1700000000`uuid={uuid}`ver=3.0`pro_id=7`os=6,1,7601`resolution=1024 x 768"
              f"`mac={colon}`channel_info=volume`re_type=2`op_type=1`pg=1`con_ids=1`con_1_id=1`task_id=volume")
    return f"/report?app=bench&uuid={uuid}&vno={vno}&chk={chk}&zip=gzip", gzip.compress(record.encode())


def post_plain(env, loop, port, target, count, body_file, mode, timeout):
    """Runs the plain client (bench/stats_post_loop.c); its (reports answered, milliseconds), or None
    when it failed or printed something else."""
    code, out, _ = run.run_bounded(["wine", str(loop), "127.0.0.1", str(port), target, str(count),
                                    run.winpath(body_file), mode], env, timeout)
    parts = out.decode(errors="replace").split()
    return (int(parts[0]), float(parts[1])) if code == 0 and len(parts) == 2 else None


def run_plain(work, worker, loop, hook, suffix, count, keep_alive):
    """Milliseconds per report of the plain client, or None when not every report was answered."""
    target, body = plain_report(suffix)
    body_file = work / "cases" / "bench_volume" / "plain_body.gz"
    body_file.parent.mkdir(parents=True, exist_ok=True)
    body_file.write_bytes(body)
    server = hook.stats.StatsServer(suffix, max_requests=count + 10, keep_alive=keep_alive)
    try:
        got = post_plain(worker.env, loop, server.port, target, count, body_file, "fresh", RUN_TIMEOUT)
    finally:
        server.stop()
    if got is None or got[0] != count or server.valid_reports() != server.reports:
        return None
    return got[1] / count


def run_once(work, worker, plugins, hook, count, keep_alive):
    prefix = worker.prefix.resolve()
    out = work / "cases" / "bench_volume"
    out.mkdir(parents=True, exist_ok=True)
    ctx = run.Context(work, prefix, "stats_volume", out)
    exe = out / "setup.exe"
    results = out / "results.txt"
    results.unlink(missing_ok=True)
    hook.COUNT = count
    hook.KEEP_ALIVE = keep_alive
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
        server = hook.state["server"]
        reports = server.reports
        ids = [r.field("con_1_id") for r in reports]
        valid = len(server.valid_reports()) == count and ids == [str(i) for i in range(1, count + 1)]
        measured = hook.figures(values) or (float("nan"), float("nan"))
        return valid, measured[0], measured[1], peak, server.connections
    finally:
        hook.cleanup(ctx)


def spread(values):
    return f"{statistics.median(values):8.3f} ({min(values):.3f}-{max(values):.3f})"


def main():
    ap = argparse.ArgumentParser()
    ap.add_argument("--plugins", required=True, nargs="+", help="NAME=DIR holding a Quillet.dll")
    ap.add_argument("--work", required=True, type=pathlib.Path)
    ap.add_argument("--counts", type=int, nargs="+", default=[100, 1000, 5000])
    ap.add_argument("--rounds", type=int, default=5)
    ap.add_argument("--servers", nargs="+", default=["close", "keep"], choices=["close", "keep"])
    a = ap.parse_args()
    builds = []
    for item in a.plugins:
        name, _, folder = item.partition("=")
        builds.append((name, pathlib.Path(folder).resolve()))  # makensis runs elsewhere
    work = a.work.resolve()
    hook = run.load_hook("stats_volume")
    suffix = hook.stats_setup.checksum_suffix(run.Context(work, work, "stats_volume", work))
    loop = build_loop(work)
    print(f"load average {os.getloadavg()[0]:.2f}")
    worker = run.take_worker(work)
    worker.start_server()
    print(f"{'reports':>7} {'server':>6} {'round':>5} {'client':>10} {'ms/report':>10} {'ok':>3} {'conns':>6} "
          f"{'last->wait s':>12} {'threads':>7}")
    try:
        for count in a.counts:
            for kind in a.servers:
                keep_alive = kind == "keep"
                per = {name: [] for name, _ in builds}
                per["plain"] = []
                ratios = {name: [] for name, _ in builds}
                for i in range(a.rounds):
                    plain = run_plain(work, worker, loop, hook, suffix, count, keep_alive)
                    print(f"{count:>7} {kind:>6} {i + 1:>5} {'plain':>10} "
                          f"{plain if plain is not None else float('nan'):>10.3f}")
                    if plain is not None:
                        per["plain"].append(plain)
                    for name, folder in builds:
                        got = run_once(work, worker, folder, hook, count, keep_alive)
                        if got is None:
                            print(f"{count:>7} {kind:>6} {i + 1:>5} {name:>10}  did not end within {RUN_TIMEOUT} s")
                            continue
                        valid, span, tail, peak, conns = got
                        ms = span / count * 1000
                        print(f"{count:>7} {kind:>6} {i + 1:>5} {name:>10} {ms:>10.3f} {'yes' if valid else 'NO':>3} "
                              f"{conns:>6} {tail:>12.3f} {peak:>7}")
                        if valid:
                            per[name].append(ms)
                            if plain:
                                ratios[name].append(ms / plain)
                for name, values in per.items():
                    if values:
                        line = f"{count:>7} {kind:>6} median {name:>10} {spread(values)} ms/report"
                        if name in ratios and ratios[name]:
                            line += f", {statistics.median(ratios[name]):.2f}x the plain client " \
                                    f"({min(ratios[name]):.2f}-{max(ratios[name]):.2f})"
                        print(line)
    finally:
        worker.stop()
        worker.release()
    return 0


if __name__ == "__main__":
    sys.exit(main())
