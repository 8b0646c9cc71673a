"""Hook of volume_calls.nsi: an echo server and the download server; afterwards every request
must have reached the echo server once, in order."""
import pathlib
import sys

sys.path.insert(0, str(pathlib.Path(__file__).resolve().parent.parent / "servers"))
import download  # noqa: E402
import echo  # noqa: E402

servers = {}


def setup(ctx):
    folder = ctx.out / "files"
    folder.mkdir(parents=True, exist_ok=True)
    servers["echo"] = echo.start(max_requests=2000)
    servers["dl"] = download.start()
    return {"ECHO": f"http://127.0.0.1:{servers['echo'].port}", "DL": servers["dl"].base,
            "DIR": ctx.winpath(folder)}


def check(ctx, values):
    targets = [r.target for r in servers["echo"].snapshot()]
    if targets != [f"/echo?n={n}" for n in range(1000)]:
        return [f"the echo server saw {len(targets)} requests, not the 1000 in order"]
    return []


def cleanup(ctx):
    for server in servers.values():
        server.stop()
    servers.clear()
