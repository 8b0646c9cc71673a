"""Hook of download_basic.nsi: the download server, a folder for the files, a closed port, an https
server with a certificate from a CA made and trusted for this run and one from a CA nobody
trusts; afterwards the downloaded files must hold exactly what the servers sent."""
import pathlib
import sys

sys.path.insert(0, str(pathlib.Path(__file__).resolve().parent.parent / "servers"))
import certs  # noqa: E402
import download  # noqa: E402
import echo  # noqa: E402
import loopback  # noqa: E402

COST = 9

state = {}


def setup(ctx):
    defines = download.serve_case(ctx, state)
    made = certs.make_trusted(ctx, state)
    state["https"] = echo.start(certfile=made["cert"], keyfile=made["key"])
    state["rogue"] = echo.start(certfile=made["rogue_cert"], keyfile=made["rogue_key"])
    return {**defines, "CLOSED_PORT": loopback.free_port(),
            "HTTPS_PORT": state["https"].port, "ROGUE_PORT": state["rogue"].port}


def check(ctx, values):
    fails = []
    for name, size in (("chunks.bin", 1000), ("large.bin", 3000000), ("query.bin", 10), ("surplus.bin", 100),
                       ("redirect.bin", 10), ("longurl.bin", 10)):
        path = state["dir"] / name
        if not path.exists() or path.read_bytes() != download.pattern(size):
            fails.append(f"{name}: not the {size} bytes the server sent")
    agents = {r.header("User-Agent") for r in state["server"].snapshot()}
    if agents != {"MSIE"}:
        fails.append(f"user agents {agents!r}, expected only 'MSIE'")
    if not any(r.target == "/bytes/10?x=1&y=2" for r in state["server"].snapshot()):
        fails.append("the query did not reach the server")
    base = len(state["server"].base)
    long = [r.target for r in state["server"].snapshot() if r.target.startswith("/bytes/10?pad=")]
    if [len(t) for t in long] != [1023 - base]:
        fails.append(f"the 1023-character URL arrived as targets of {[len(t) for t in long]} characters, "
                     f"expected one of {1023 - base}")
    tls = state["dir"] / "tls.bin"
    if not tls.exists() or tls.read_bytes() != (b"0123456789" * 500):
        fails.append("tls.bin: not the 5000 bytes the https server sent")
    if state["rogue"].snapshot():
        fails.append("a download went through to the server with the untrusted certificate")
    return fails


def cleanup(ctx):
    for name in ("server", "https", "rogue"):
        if name in state:
            state.pop(name).stop()
    certs.untrust(ctx, state)
