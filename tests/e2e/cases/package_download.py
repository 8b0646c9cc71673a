"""Hook of package_download.nsi: the download server answers the JSON requests and serves the
packages; afterwards the packages must hold what was served and the POST must have carried
the script's method, headers and body."""
import pathlib
import sys

sys.path.insert(0, str(pathlib.Path(__file__).resolve().parent.parent / "servers"))
import download  # noqa: E402
import loopback  # noqa: E402

state = {}


def setup(ctx):
    folder = ctx.work / "cases" / ctx.case / "files"
    folder.mkdir(parents=True, exist_ok=True)
    state["dir"] = folder
    state["server"] = download.start()
    return {"DL": state["server"].base, "DIR": ctx.winpath(folder), "CLOSED_PORT": loopback.free_port()}


def check(ctx, values):
    fails = []
    for name in ("good", "spaced", "extra-members", "first-wins", "answer-404", "post"):
        path = state["dir"] / f"{name}.bin"
        if not path.exists() or path.read_bytes() != download.pattern(5000):
            fails.append(f"{name}.bin: not the package the server sent")
    seen = state["server"].snapshot()
    post = [r for r in seen if r.target == "/answer/good?from=e2e"]
    if not post or post[0].method != "POST" or post[0].body != "ask \u00e9".encode("utf-8"):
        fails.append(f"POST request: {(post[0].method, post[0].body) if post else None!r}")
    elif [(k, v) for k, v in post[0].headers if k.startswith("X-")] != [("X-One", "1"), ("X-Two", "two")]:
        fails.append(f"POST headers: {post[0].headers!r}")
    if any(r.target.startswith("/answer/good") and r.method == "GET" and r.header("H") for r in seen):
        fails.append("a refused DownloadMarlin reached the server")
    packages = [r for r in seen if r.target == "/bytes/5000"]
    if len(packages) != 6:
        fails.append(f"{len(packages)} package downloads, expected 6 (one per usable answer)")
    return fails


def cleanup(ctx):
    if "server" in state:
        state.pop("server").stop()
