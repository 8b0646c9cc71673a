#!/usr/bin/env python3
"""quillet-collector under load on SQLite and on a throwaway PostgreSQL cluster, each beside a bare
loop that commits the same rows one per transaction on the same kind of store (bench/collector_load.cpp
does the work and prints; nothing is asserted). Builds the optimised collector and the bench first.
  bench/collector_load.py [--senders 100] [--reports 100000] [--loop 20000]"""
import argparse
import pathlib
import subprocess
import sys
import tempfile

ROOT = pathlib.Path(__file__).resolve().parent.parent
sys.path.insert(0, str(ROOT / "tests" / "e2e" / "servers"))
import postgres  # noqa: E402

BUILD = ROOT / "build" / "collector"


def main():
    ap = argparse.ArgumentParser()
    ap.add_argument("--senders", default="100")
    ap.add_argument("--reports", default="100000")
    ap.add_argument("--loop", default="20000", help="rows of the bare loop (it runs one commit per row)")
    a = ap.parse_args()
    subprocess.run(["cmake", "--preset", "collector"], cwd=ROOT, check=True, stdout=subprocess.DEVNULL)
    subprocess.run(["cmake", "--build", str(BUILD / "cmake"), "--target", "quillet-collector", "collector_load"],
                   cwd=ROOT, check=True, stdout=subprocess.DEVNULL)
    common = ["--program", str(BUILD / "quillet-collector"), "--senders", a.senders, "--reports", a.reports,
              "--loop", a.loop]
    with tempfile.TemporaryDirectory(dir=BUILD) as tmp:
        tmp = pathlib.Path(tmp)
        subprocess.run([str(BUILD / "cmake" / "collector_load"), "--db", f"sqlite:{tmp / 'c.db'}",
                        "--loop-db", f"sqlite:{tmp / 'loop.db'}", *common], check=True)
        tmp.chmod(0o755)
        cluster = postgres.Cluster(tmp)
        try:
            cluster.psql("CREATE DATABASE loop")
            cluster.psql("CREATE DATABASE collector")
            base = cluster.url.rsplit("/", 1)[0]
            subprocess.run([str(BUILD / "cmake" / "collector_load"), "--db", f"{base}/collector",
                            "--loop-db", f"{base}/loop", *common], check=True)
        finally:
            cluster.stop()


if __name__ == "__main__":
    main()
