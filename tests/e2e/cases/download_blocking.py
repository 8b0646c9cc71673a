"""Hook of download_blocking.nsi: the transfer server and a folder for the files; afterwards each
file holds exactly the bytes of its file, no part file is left, a continued try asked for and
got only the rest, and tries came only where they may."""
import hashlib
import pathlib
import sys

sys.path.insert(0, str(pathlib.Path(__file__).resolve().parent.parent / "servers"))
import loopback  # noqa: E402
import transfer  # noqa: E402

COST = 12

state = {}


def setup(ctx):
    folder = ctx.out / "files"
    folder.mkdir(parents=True, exist_ok=True)
    state["dir"] = folder
    state["server"] = transfer.start()
    body = transfer.content(1, 1000)
    return {"DL": state["server"].base, "DIR": ctx.winpath(folder), "CLOSED_PORT": loopback.free_port(),
            "MD5_1000": hashlib.md5(body).hexdigest(), "SHA1_1000": hashlib.sha1(body).hexdigest().upper(),
            "SHA256_1000": hashlib.sha256(body).hexdigest(), "SHA256_OTHER": hashlib.sha256(b"other").hexdigest()}


def check(ctx, values):
    fails = []
    srv = state["server"]
    folder = state["dir"]
    files = {"whole.bin": (1, 100000), "resume.bin": (1, 300000), "lastmod.bin": (1, 300000),
             "weak.bin": (1, 300000), "norange.bin": (1, 300000), "etag.bin": (2, 300000),
             "noresume.bin": (1, 300000), "flaky.bin": (1, 1000), "after.bin": (1, 1000), "md5.bin": (1, 1000),
             "sha1.bin": (1, 1000), "sha256.bin": (1, 1000), "options.bin": (1, 10),
             "closed.bin": (1, 1000), "reset.bin": (1, 1000)}
    for name, (version, size) in files.items():
        path = folder / name
        if not path.exists() or path.read_bytes() != transfer.content(version, size):
            fails.append(f"{name}: not the {size} bytes of content {version}")
    for name in ("cut.bin", "hash.bin", "cuthead.bin"):
        if (folder / name).read_bytes() != b"old content":
            fails.append(f"{name}: the earlier file did not stay as it was")
    for name in ("404.bin", "503.bin", "unknown.bin", "refused.bin"):
        if (folder / name).exists():
            fails.append(f"{name}: a failed download left a file")
    left = sorted(p.name for p in folder.rglob("*.part"))
    if left:
        fails.append(f"part files left: {left}")

    def tries(target, expected):
        got = [(s.status, s.range, s.if_range, s.sent) for s in srv.answers(target)]
        if got != expected:
            fails.append(f"{target}: answers {got}, expected {expected}")

    tries("/cut/300000/a", [(200, None, None, 150000), (206, "bytes=150000-", '"v1"', 150000)])
    tries("/lastmod/300000/a", [(200, None, None, 150000),
                                (206, "bytes=150000-", transfer.LAST_MODIFIED, 150000)])
    tries("/weak/300000/a", [(200, None, None, 150000), (200, None, None, 300000)])
    tries("/norange/300000/a", [(200, None, None, 150000), (200, "bytes=150000-", '"v1"', 300000)])
    tries("/etag/300000/a", [(200, None, None, 150000), (200, "bytes=150000-", '"v1"', 300000)])
    tries("/cut/300000/b", [(200, None, None, 150000), (200, None, None, 300000)])
    tries("/cut/300000/c", [(200, None, None, 150000)])
    tries("/closed/1000/a", [(0, None, None, 0), (200, None, None, 1000)])
    tries("/reset/1000/a", [(0, None, None, 0), (200, None, None, 1000)])
    tries("/cuthead/1000/a", [(0, None, None, 0)])
    tries("/flaky/503/1000/a", [(503, None, None, 0), (200, None, None, 1000)])
    tries("/status/404", [(404, None, None, 0)])
    tries("/file/1000/h", [(200, None, None, 1000)] * 2)
    after = srv.answers("/retryafter/2/1000/a")
    if len(after) != 2 or after[1].when - after[0].when < 1.9:
        fails.append(f"Retry-After: 2 was not waited for: {[(s.status, s.when) for s in after]}")
    if any(r.target.startswith("/file/10/u") for r in srv.snapshot()):
        fails.append("a download with an unknown option went out")
    options = [r for r in srv.snapshot() if r.target == "/file/10/o"]
    if len(options) != 1 or options[0].header("User-Agent") != "MyInstaller/1.0" or \
            options[0].header("X-Test") != "yes":
        fails.append("the agent or the added header did not reach the server")
    agents = {r.header("User-Agent") for r in srv.snapshot() if r.target != "/file/10/o"}
    if agents != {"Quillet"}:
        fails.append(f"default agents {agents}, expected only 'Quillet'")
    return fails


def cleanup(ctx):
    if "server" in state:
        state.pop("server").stop()
