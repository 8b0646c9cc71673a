"""Hook of default_ports.nsi: an https echo server on 443 (a CA made and trusted for this run) and
a form receiver on 80; afterwards the request and the two posts must have arrived there. Binding
a port below 1024 needs root: without it, that port's calls are skipped, and said so."""
import pathlib
import sys

sys.path.insert(0, str(pathlib.Path(__file__).resolve().parent.parent / "servers"))
import certs  # noqa: E402
import echo  # noqa: E402
import form_post  # noqa: E402
import loopback  # noqa: E402

PORTS = (80, 443)
servers = {}
state = {}


def _bind(name, port, defines, start, **kw):
    try:
        servers[name] = start(port=port, **kw)
    except PermissionError as e:
        print(f"  skipped: the calls to port {port} ({e.strerror or e})")
        defines[f"NO_PORT_{port}"] = 1


def setup(ctx):
    state["key"] = form_post.form_key(ctx.work)
    made = certs.make_trusted(ctx, state)
    defines = {}
    _bind("https", 443, defines, echo.start, certfile=made["cert"], keyfile=made["key"])
    _bind("http", 80, defines, form_post.start)
    return defines


def check(ctx, values):
    fails = []
    if "https" in servers and not [r for r in servers["https"].snapshot() if r.target == "/echo/default"]:
        fails.append("HttpRequest: https without a port did not reach port 443")
    for name, path, text in (("https", "/form/default-tls", "port=443"), ("http", "/form/default", "port=80")):
        if name in servers:
            req = form_post.the_one(fails, servers[name], path, 2 if name == "https" else 1)
            if req is not None:
                fails += form_post.check_post(req, path, text, state["key"])
    return fails


def cleanup(ctx):
    loopback.stop_all(servers)
    certs.untrust(ctx, state)
