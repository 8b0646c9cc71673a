"""Hook of proxy_routes.nsi: two forward proxies (tinyproxy; http and https go through different
ones), a third that demands credentials and a port nobody listens on; origin servers on
127.0.0.2 (always behind the proxy when one is set), 127.0.0.3 (in the bypass list, and
straight by the script) and 127.0.0.1 (the auto-config script, one that is never answered, and
https as localhost with a CA trusted for this run). The settings are handed to the script as the bytes of the
DefaultConnectionSettings value, and the value is removed afterwards. Afterwards every origin
request must carry the proxy's Via header exactly when its block sent it through a proxy."""
import json
import pathlib
import re
import struct
import sys

sys.path.insert(0, str(pathlib.Path(__file__).resolve().parent.parent / "servers"))
import certs  # noqa: E402
import form_post  # noqa: E402
import forward_proxy  # noqa: E402
import loopback  # noqa: E402
import stats_setup  # noqa: E402
from loopback import Answer, LoopbackServer  # noqa: E402

SETTINGS_KEY = r"HKCU\Software\Microsoft\Windows\CurrentVersion\Internet Settings\Connections"
DIRECT, PROXY, AUTO_CONFIG_URL = 1, 2, 4

COST = 14

servers = {}
proxies = {}
state = {}


def connection_settings(flags, proxy="", bypass="", script=""):
    """The DefaultConnectionSettings bytes the proxy dialog writes, as hex: a version, a change
    counter, the flags, then the proxy, bypass and script texts, each after its length."""
    data = struct.pack("<III", 0x46, 1, flags)
    for text in (proxy, bypass, script):
        raw = text.encode("latin-1")
        data += struct.pack("<I", len(raw)) + raw
    return (data + bytes(32)).hex().upper()


def via(req):
    return forward_proxy.VIA_NAME in (req.header("Via") or "")


def origin_form(req):
    """The request target as path and query. Wine's client writes the absolute form
    ("https://localhost:N/x") inside a tunnel too; servers must take both forms."""
    m = re.match(r"https?://[^/]*", req.target)
    if m:
        req.target = req.target[m.end():] or "/"
    return req.target


def origin(base_for_packages=None):
    def answer(server, req):
        path = origin_form(req).split("?", 1)[0]
        if path.startswith("/echo/"):
            return Answer(200, b"via:yes" if via(req) else b"via:no")
        m = re.fullmatch(r"/bytes/(\d+)", path)
        if m:
            return Answer(200, b"x" * int(m.group(1)))
        m = re.fullmatch(r"/marlin/(\w+)", path)
        if m:
            url = f"{base_for_packages or ''}/bytes/64?{m.group(1)}-package"
            return Answer(200, json.dumps({"status": 0, "packetInfo": {"url": url}}).encode())
        if path.startswith("/form/"):
            return Answer(200, b"ok")
        if path.startswith("/report-"):
            return Answer(200, b"retmsg=succ")
        if path == "/stalled.pac":
            return None  # held until the server stops
        if path == "/proxy.pac":
            return Answer(200, state["pac"].encode(), [("Content-Type", "application/x-ns-proxy-autoconfig")])
        return Answer(404, b"no such page")
    return answer


def setup(ctx):
    folder = ctx.out
    files = folder / "files"
    files.mkdir(parents=True, exist_ok=True)
    stats_setup.mark_physical(ctx)
    made = certs.make_trusted(ctx, state)
    proxies["http"] = forward_proxy.ForwardProxy(folder / "proxy-http")
    proxies["https"] = forward_proxy.ForwardProxy(folder / "proxy-https")
    proxies["refusing"] = forward_proxy.ForwardProxy(folder / "proxy-refusing", credentials=("user", "secret"))
    port2 = loopback.free_port("127.0.0.2")
    base2 = f"http://127.0.0.2:{port2}"
    # tinyproxy closes each client connection after one answer, yet forwards an HTTP/1.1 answer
    # without "Connection: close". Wine's client pools connections for the whole process and
    # reused that one for a request made right after (a package after its query, the second
    # stalled-script request), which failed when the close came only then. An HTTP/1.0 status
    # line, which tinyproxy passes on, says what it does: the client keeps no such connection.
    servers["o2"] = LoopbackServer(origin(base2), host="127.0.0.2", port=port2, version="HTTP/1.0")
    servers["o3"] = LoopbackServer(origin(), host="127.0.0.3")
    servers["o1"] = LoopbackServer(origin(), silent_hold=600)
    servers["tls"] = LoopbackServer(origin(), certfile=made["cert"], keyfile=made["key"])
    servers["rogue"] = LoopbackServer(origin(), certfile=made["rogue_cert"], keyfile=made["rogue_key"])
    state["pac"] = ('function FindProxyForURL(url, host) {\n'
                    f'  if (host == "127.0.0.2") return "PROXY {proxies["http"].address}";\n'
                    '  return "DIRECT";\n}\n')
    http, https = proxies["http"].address, proxies["https"].address
    return {
        "ORIGIN": base2, "ORIGIN3": f"http://127.0.0.3:{servers['o3'].port}", "TLS_PORT": servers["tls"].port,
        "ROGUE_PORT": servers["rogue"].port,
        "PAC_PORT": servers["o1"].port, "DIR": ctx.winpath(files),
        "PER_SCHEME": connection_settings(DIRECT | PROXY, f"http={http};https={https}", "127.0.0.3"),
        "LOCAL": connection_settings(DIRECT | PROXY, http, "<local>"),
        "DIRECT": connection_settings(DIRECT, http, "127.0.0.3"),
        "AUTO_CONFIG": connection_settings(DIRECT | AUTO_CONFIG_URL, "", "",
                                           f"http://127.0.0.1:{servers['o1'].port}/proxy.pac"),
        "STALLED": connection_settings(DIRECT | PROXY | AUTO_CONFIG_URL, http, "",
                                       f"http://127.0.0.1:{servers['o1'].port}/stalled.pac"),
        "AFTER_STALL": connection_settings(DIRECT | AUTO_CONFIG_URL, "", "",
                                           f"http://127.0.0.1:{servers['o1'].port}/proxy.pac?after-stall"),
        "DEAD": connection_settings(DIRECT | PROXY, f"127.0.0.1:{loopback.free_port()}"),
        "REFUSING": connection_settings(DIRECT | PROXY, proxies["refusing"].address),
    }


# What must reach the 127.0.0.2 origin, once each: target -> through a proxy. Nothing else may.
EXPECTED_ORIGIN = {
    "/echo/a": True, "/bytes/100?a": True, "/marlin/a": True, "/bytes/64?a-package": True, "/form/a": True,
    "/report-a": True,
    "/echo/b": True,
    "/echo/c": False, "/bytes/100?c": False,
    "/echo/d": True, "/bytes/100?d": True, "/marlin/d": True, "/bytes/64?d-package": True, "/form/d": True,
    "/report-d": True,
    "/echo/g": True, "/echo/g2": True, "/echo/h": True,
}


def _seen(server):
    """target (the report's query dropped) -> [came through a proxy] for each request."""
    out = {}
    for r in server.snapshot():
        target = r.target.split("?", 1)[0] if r.target.startswith("/report-") else r.target
        out.setdefault(target, []).append(via(r))
    return out


def check(ctx, values):
    fails = []
    # The form posts are handed over without waiting for an answer: give them a moment to land.
    form_post.wait_for(servers["o2"], len(EXPECTED_ORIGIN))
    seen = _seen(servers["o2"])
    for target, proxied in EXPECTED_ORIGIN.items():
        if seen.get(target) != [proxied]:
            fails.append(f"127.0.0.2 {target}: came {seen.get(target)!r} (True: through the proxy), "
                         f"expected once {'through the proxy' if proxied else 'straight'}")
    for target in sorted(set(seen) - set(EXPECTED_ORIGIN)):
        fails.append(f"127.0.0.2 {target}: arrived, but its block must not reach the origin")
    for name, wanted in (("o3", {"/echo/a-bypass": [False], "/echo/d-direct": [False]}),
                         ("o1", {"/echo/b-local": [False], "/proxy.pac": None, "/stalled.pac": [False]})):
        got = _seen(servers[name])
        for target, flags in wanted.items():
            if target not in got or (flags is not None and got[target] != flags):
                fails.append(f"{name} {target}: came {got.get(target)!r}, expected {flags or 'at least once'}")
    tls = sorted(_seen(servers["tls"]))
    if tls != ["/echo/a-tls", "/echo/b-tls"]:
        fails.append(f"the https origin saw {tls}, expected /echo/a-tls and /echo/b-tls")
    if servers["rogue"].snapshot():
        fails.append("a request went through the tunnel to the server with the untrusted certificate")
    tunnels = [f"CONNECT localhost:{servers[name].port}" for name in ("tls", "rogue")]
    if proxies["https"].requests() != tunnels:
        fails.append(f"the https proxy saw {proxies['https'].requests()}, expected {tunnels}")
    if any(r.startswith("CONNECT") for r in proxies["http"].requests()):
        fails.append(f"the http proxy was asked for a tunnel: {proxies['http'].requests()}")
    print(f"  the refusing proxy saw {proxies['refusing'].requests()}")
    return fails


def undo_network(ctx, servers, proxies, state):
    """Removes the settings value, stops the servers and proxies and takes back the CA trusted for the run."""
    ctx.reg("delete", SETTINGS_KEY, "/v", "DefaultConnectionSettings", "/f", check=False)
    loopback.stop_all(servers)
    for p in proxies.values():
        p.stop()
    proxies.clear()
    certs.untrust(ctx, state)


def cleanup(ctx):
    undo_network(ctx, servers, proxies, state)
    stats_setup.unmark(ctx)
