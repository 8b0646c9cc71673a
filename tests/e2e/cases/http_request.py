"""Hook of http_request.nsi: an echo server over http, an https server with a certificate from a
CA made and trusted for this run, one with a certificate from a CA nobody trusts, and the
download server for its closing, stalling, trickling, chunked and redirecting answers; afterwards
the requests the servers saw are checked."""
import pathlib
import sys

sys.path.insert(0, str(pathlib.Path(__file__).resolve().parent.parent / "servers"))
import certs  # noqa: E402
import download  # noqa: E402
import echo  # noqa: E402
import loopback  # noqa: E402

COST = 22

servers = {}
state = {}


def setup(ctx):
    made = certs.make_trusted(ctx, state)
    servers["http"] = echo.start()
    servers["https"] = echo.start(certfile=made["cert"], keyfile=made["key"])
    servers["rogue"] = echo.start(certfile=made["rogue_cert"], keyfile=made["rogue_key"])
    servers["download"] = download.start()
    defines = {"ECHO": f"http://127.0.0.1:{servers['http'].port}", "HTTPS_PORT": servers["https"].port,
               "DL": servers["download"].base,
               "ROGUE_PORT": servers["rogue"].port, "CLOSED_PORT": loopback.free_port()}
    return defines


def _find(reqs, path):
    return [r for r in reqs if r.target.split("?")[0] == path]


def check(ctx, values):
    fails = []
    seen = servers["http"].snapshot()
    for path in ("/echo/put", "/echo/long-method"):
        if _find(seen, path):
            fails.append(f"{path}: a refused method still reached the server")
    lower = _find(seen, "/echo/lower")
    if not lower or lower[0].method != "post":
        fails.append(f"/echo/lower: method on the wire {lower[0].method if lower else None!r}, expected 'post'")
    get = _find(seen, "/echo/get-body")
    if not get or get[0].body or (get[0].header("Content-Length") or "0") != "0":
        fails.append("/echo/get-body: a GET carried a body")
    empty = _find(seen, "/echo/empty-post")
    if not empty or empty[0].header("Content-Length") != "0":
        fails.append(f"/echo/empty-post: Content-Length {empty[0].header('Content-Length') if empty else None!r}, "
                     "expected '0'")
    hdr = _find(seen, "/echo/headers")
    x = [(k, v) for k, v in (hdr[0].headers if hdr else []) if k.lower().startswith("x-")]
    if x != [("X-One", "1"), ("X-Two", "two")]:
        fails.append(f"/echo/headers: added headers {x!r}")
    utf8 = _find(seen, "/echo/utf8")
    if not utf8 or utf8[0].body != "h\u00e9llo \u20ac".encode("utf-8"):
        fails.append(f"/echo/utf8: body {utf8[0].body if utf8 else None!r} is not the UTF-8 text")
    lookalikes = values.get("look-alike answer")
    if lookalikes != ctx.installer_text(echo.LOOKALIKES):
        fails.append(f"look-alike answer: got {lookalikes!r}, expected {ctx.installer_text(echo.LOOKALIKES)!r}")
    if not _find(servers["https"].snapshot(), "/echo/tls"):
        fails.append("https with an explicit port did not reach that port")
    if _find(servers["rogue"].snapshot(), "/echo/rogue"):
        fails.append("a request went through to the server with the untrusted certificate")
    if _find(seen, "/echo/inject"):
        fails.append("/echo/inject: a header piece with a line break was sent")
    if [r.target for r in servers["download"].snapshot() if "status/200" in r.target] != \
            ["/redirect/302/status/200?r=1", "/status/200?r=1"]:
        fails.append("the redirect was not followed to the other path with its query")
    with servers["download"].lock:
        if "/endless/8000" not in servers["download"].cut:
            fails.append("endless answer: read on until the server ended it")
    return fails


def cleanup(ctx):
    loopback.stop_all(servers)
    certs.untrust(ctx, state)
