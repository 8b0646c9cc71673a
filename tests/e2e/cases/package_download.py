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
    defines = download.serve_case(ctx, state)
    return {**defines, "CLOSED_PORT": loopback.free_port()}


def check(ctx, values):
    fails = []
    for name in ("good", "spaced", "extra-members", "first-wins", "answer-404", "post", "redirect", "after-huge",
                 "url511", "answer-1mib"):
        path = state["dir"] / f"{name}.bin"
        if not path.exists() or path.read_bytes() != download.pattern(5000):
            fails.append(f"{name}.bin: not the package the server sent")
    with state["server"].lock:
        cut = list(state["server"].cut)
    if "/endless/1048577" not in cut:
        fails.append("the answer past 1 MiB was read on until the server ended it (it should end at 1 MiB and a byte)")
    seen = state["server"].snapshot()
    post = [r for r in seen if r.target == "/answer/good?from=e2e"]
    if not post or post[0].method != "POST" or post[0].body != "ask \u00e9".encode("utf-8"):
        fails.append(f"POST request: {(post[0].method, post[0].body) if post else None!r}")
    elif [(k, v) for k, v in post[0].headers if k.startswith("X-")] != [("X-One", "1"), ("X-Two", "two")]:
        fails.append(f"POST headers: {post[0].headers!r}")
    if any(r.target.startswith("/answer/good") and r.method == "GET" and r.header("H") for r in seen):
        fails.append("a refused DownloadMarlin reached the server")
    packages = [r for r in seen if r.target == "/bytes/5000"]
    if len(packages) != 12:
        fails.append(f"{len(packages)} package downloads, expected 12 (one per usable answer)")
    targets = [r.target for r in seen]
    url511 = [t for t in targets if "url511=" in t]
    if [len(t) for t in url511] != [511 - len(state["server"].base)]:
        fails.append(f"the 511-character request URL arrived as {[len(t) for t in url511]} characters")
    for refused in ("path256", "url512="):
        if any(refused in t for t in targets):
            fails.append(f"a refused DownloadMarlin ({refused}) reached the server")
    header = [r.header("X-Long") for r in seen if r.target == "/answer/good?header"]
    if header != ["p" * (511 - len("X-Long: "))]:
        fails.append(f"the long header arrived as {[len(h or '') for h in header]} characters of value, "
                     f"expected {511 - len('X-Long: ')}")
    return fails


def cleanup(ctx):
    download.stop_case(state)
