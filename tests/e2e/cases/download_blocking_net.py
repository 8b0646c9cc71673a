"""Hook of download_blocking_net.nsi: the transfer server on 127.0.0.1 (plain, and https with a
trusted and with an untrusted certificate) and on 127.0.0.2 behind two tinyproxy forward proxies,
one of which demands credentials; the proxy settings go to the script as the bytes of the
DefaultConnectionSettings value. Afterwards no file is left where a download failed, and the
continued download went through the proxy twice, the second time for the rest only."""
import pathlib
import sys

HERE = pathlib.Path(__file__).resolve().parent
sys.path.insert(0, str(HERE.parent / "servers"))
sys.path.insert(0, str(HERE))
import certs  # noqa: E402
import download  # noqa: E402
import forward_proxy  # noqa: E402
import transfer  # noqa: E402
from proxy_routes import DIRECT, PROXY, connection_settings, undo_network, via  # noqa: E402

COST = 18

servers = {}
proxies = {}
state = {}


def setup(ctx):
    folder = ctx.out / "files"
    folder.mkdir(parents=True, exist_ok=True)
    state["dir"] = folder
    made = certs.make_trusted(ctx, state)
    servers["plain"] = transfer.start()
    servers["slow"] = download.start()
    servers["tls"] = transfer.start(certfile=made["cert"], keyfile=made["key"])
    servers["rogue"] = transfer.start(certfile=made["rogue_cert"], keyfile=made["rogue_key"])
    # HTTP/1.0: tinyproxy closes each connection after one answer (see proxy_routes).
    servers["origin"] = transfer.start(host="127.0.0.2", version="HTTP/1.0")
    proxies["open"] = forward_proxy.ForwardProxy(ctx.out / "proxy-open")
    proxies["refusing"] = forward_proxy.ForwardProxy(ctx.out / "proxy-refusing", credentials=("user", "secret"))
    return {"DL": servers["plain"].base, "SLOW": servers["slow"].base, "DIR": ctx.winpath(folder), "TLS_PORT": servers["tls"].port,
            "ROGUE_PORT": servers["rogue"].port, "ORIGIN": servers["origin"].base,
            "PROXIED": connection_settings(DIRECT | PROXY, proxies["open"].address, "<local>"),
            "REFUSING": connection_settings(DIRECT | PROXY, proxies["refusing"].address, "<local>")}


def check(ctx, values):
    fails = []
    folder = state["dir"]
    for name in ("hold.bin", "stall.bin", "slowheaders.bin", "slowheaders-bg.bin", "rogue.bin", "refused.bin"):
        if (folder / name).exists():
            fails.append(f"{name}: a failed download left a file")
    for name, size in (("tls.bin", 50000), ("proxied.bin", 200000)):
        path = folder / name
        if not path.exists() or path.read_bytes() != transfer.content(1, size):
            fails.append(f"{name}: not the {size} bytes the server sent")
    left = sorted(p.name for p in folder.rglob("*.part"))
    if left:
        fails.append(f"part files left: {left}")
    if servers["rogue"].snapshot():
        fails.append("a request reached the server with the unknown certificate")
    got = [(s.status, s.range, s.sent) for s in servers["origin"].answers("/cut/200000/p")]
    if got != [(200, None, 100000), (206, "bytes=100000-", 100000)]:
        fails.append(f"behind the proxy: answers {got}, expected the half and then the rest")
    proxied = [via(r) for r in servers["origin"].snapshot() if r.target.endswith("/cut/200000/p")]
    if proxied != [True, True]:
        fails.append(f"the continued download came {proxied} (True: through the proxy), expected twice so")
    if any(r.target.endswith("/file/10/r") for r in servers["origin"].snapshot()):
        fails.append("the refusing proxy let a request through")
    return fails


def cleanup(ctx):
    undo_network(ctx, servers, proxies, state)
