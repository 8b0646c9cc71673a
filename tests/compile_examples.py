#!/usr/bin/env python3
"""Builds every example of a laid-out dist/ folder with makensis for one NSIS target, as a user
would build it from the unpacked package: each must build without a warning, for that target.

  compile_examples.py --dist DIR --target TARGET --work DIR
"""
import argparse
import pathlib
import shutil
import subprocess
import sys

p = argparse.ArgumentParser()
p.add_argument("--dist", type=pathlib.Path, required=True)
p.add_argument("--target", required=True)
p.add_argument("--work", type=pathlib.Path, required=True)
a = p.parse_args()

# A copy of the package's layout with only this target's plug-in, so a build that reached for
# another target's plug-in, or for one outside the package, fails.
root = a.work / a.target
if root.exists():
    shutil.rmtree(root)
for part in ("Include", "Examples", f"Plugins/{a.target}"):
    shutil.copytree(a.dist / part, root / part)

examples = sorted((root / "Examples" / "Quillet").glob("*.nsi"))
fails = []
if not examples:
    fails.append("no examples in the package")
for script in examples:
    cmd = ["makensis", "-V3", "-WX", f"-XTarget {a.target}"]
    cmd += ["-DANSI"] if a.target.endswith("-ansi") else []
    build = subprocess.run(cmd + [str(script)], capture_output=True, text=True, timeout=120)
    if build.returncode != 0:
        fails.append(f"{script.name}: makensis exited {build.returncode}\n{build.stdout}{build.stderr}")
    elif f"writing output ({a.target})" not in build.stdout:
        fails.append(f"{script.name}: not built for {a.target}")
    else:
        print(f"{script.name}: built for {a.target}")
for f in fails:
    print("FAIL:", f)
sys.exit(1 if fails else 0)
