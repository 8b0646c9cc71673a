"""Hook of post_form.nsi: form receivers over http and https (a CA made and trusted for this
run, and a rogue one) on free ports (default_ports has the posts to 80 and 443); afterwards each
post is found, its headers checked and its body unscrambled with the build's key."""
import pathlib
import sys

sys.path.insert(0, str(pathlib.Path(__file__).resolve().parent.parent / "servers"))
import certs  # noqa: E402
import form_post  # noqa: E402
import loopback  # noqa: E402

servers = {}
state = {}

# path -> the text the script posted (what the receiver must read back)
EXPECTED = {"/form/plain": "user=alice&id=42", "/form/three": "abc", "/form/one": "a", "/form/empty": "",
            "/form/latin1": "caf\u00e9 \u00ff", "/form/wide": ""}
LENGTHS = {"/form/three": 4, "/form/one": 4, "/form/empty": 0}


def setup(ctx):
    state["key"] = form_post.form_key(ctx.work)
    made = certs.make_trusted(ctx, state)
    servers["http"] = form_post.start()
    servers["https"] = form_post.start(certfile=made["cert"], keyfile=made["key"])
    servers["rogue"] = form_post.start(certfile=made["rogue_cert"], keyfile=made["rogue_key"])
    defines = {"HTTP": f"http://127.0.0.1:{servers['http'].port}", "HTTPS_PORT": servers["https"].port,
               "ROGUE_PORT": servers["rogue"].port, "CLOSED_PORT": loopback.free_port()}
    return defines


def check(ctx, values):
    fails = []
    http_posts = len(EXPECTED) + 1  # and the query
    for path, text in EXPECTED.items():
        req = form_post.the_one(fails, servers["http"], path, http_posts)
        if req is None:
            continue
        fails += form_post.check_post(req, path, text, state["key"])
        if path in LENGTHS and len(req.body) != LENGTHS[path]:
            fails.append(f"{path}: {len(req.body)} body bytes, expected {LENGTHS[path]}")
    one = form_post.the_one(fails, servers["http"], "/form/one", http_posts)
    if one is not None and not one.body.endswith(b"=="):
        fails.append(f"/form/one: body {one.body!r} does not end in two '='")
    query = form_post.the_one(fails, servers["http"], "/form/query", http_posts)
    if query is not None:
        print(f"  a URL with a query arrived as {query.target!r}")
    if any(r.target.startswith("/form/lonely") for r in servers["http"].snapshot()):
        fails.append("/form/lonely: a post went out without its data argument")
    tls = form_post.the_one(fails, servers["https"], "/form/tls", 1)
    if tls is not None:
        fails += form_post.check_post(tls, "/form/tls", "secret=1", state["key"])
    if servers["rogue"].snapshot():
        fails.append("a post went through to the server with the untrusted certificate")
    return fails


def cleanup(ctx):
    loopback.stop_all(servers)
    certs.untrust(ctx, state)
