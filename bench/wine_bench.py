"""What the Wine benchmarks share: the end-to-end runner's modules on the path, the installer and the
bare loop each builds, and a run in a Wine prefix the runner keeps."""
import pathlib
import subprocess
import sys

HERE = pathlib.Path(__file__).resolve().parent
sys.path.insert(0, str(HERE.parent / "tests" / "e2e"))
sys.path.insert(0, str(HERE.parent / "tests" / "e2e" / "servers"))
import run as e2e  # noqa: E402


def makensis(script, defines):
    """Builds the installer `script` with each of `defines` as a -D define."""
    subprocess.run(["makensis", "-V2", *[f"-D{k}={v}" for k, v in defines.items()], str(script)], check=True)


def build_loop(exe, source, *libs):
    """Compiles bench/`source` into the x86 program `exe`."""
    subprocess.run(["i686-w64-mingw32-gcc", "-O2", "-static", "-s", "-o", str(exe), str(HERE / source), *libs],
                   check=True)
    return exe


def in_prefix(work, measure, arch="win32"):
    """measure(worker) in a prefix of its own under `work`, its Wine server running; what it returns."""
    worker = e2e.take_worker(work, arch)
    try:
        worker.start_server()
        return measure(worker)
    finally:
        worker.stop()
        worker.release()
