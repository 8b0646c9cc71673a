"""Receiver of form posts: records every request and answers 200 "ok" (the poster never reads
it). unscramble() turns a body back into the script's text with the build's key."""
import base64
import pathlib
import re
import time

from loopback import Answer, LoopbackServer

KEY_VARIABLE = "QUILLET_FORM_POST_KEY"


def start(**kw):
    return LoopbackServer(lambda server, req: Answer(200, b"ok"), **kw)


def form_key(work):
    """The build's form key, from the CMake cache of the build that holds the e2e work folder."""
    cache = pathlib.Path(work).parent / "CMakeCache.txt"
    m = re.search(rf"^{KEY_VARIABLE}:\w+=(.*)$", cache.read_text(), re.M)
    if not m:
        raise RuntimeError(f"{KEY_VARIABLE} is not in {cache}")
    return int(m.group(1), 0)


def unscramble(body: bytes, key: int) -> str:
    return bytes(b ^ key for b in base64.b64decode(body, validate=True)).decode("latin-1")


def check_post(req, path, text, key):
    """Failures unless the request is a form post of `text`, as PostData sends it."""
    fails = []
    if req.method != "POST":
        fails.append(f"{path}: method {req.method!r}")
    if req.header("Content-Type") != "application/x-www-form-urlencoded":
        fails.append(f"{path}: Content-Type {req.header('Content-Type')!r}")
    if req.header("Content-Length") != str(len(req.body)):
        fails.append(f"{path}: Content-Length {req.header('Content-Length')!r} for {len(req.body)} bytes")
    if req.header("User-Agent") != "MSIE":
        fails.append(f"{path}: User-Agent {req.header('User-Agent')!r}")
    try:
        got = unscramble(req.body, key)
    except ValueError:
        return fails + [f"{path}: body {req.body!r} is not Base64"]
    if got != text:
        fails.append(f"{path}: unscrambled {got!r}, expected {text!r}")
    return fails


def the_one(fails, server, path, count_expected):
    """The one post to `path` once `count_expected` have arrived, or None with a failure."""
    seen = [r for r in wait_for(server, count_expected) if r.target.split("?")[0] == path]
    if len(seen) != 1:
        fails.append(f"{path}: {len(seen)} posts arrived, expected 1")
        return None
    return seen[0]


def wait_for(server, count, seconds=5):
    """The requests seen, once `count` have arrived or the time is up."""
    deadline = time.monotonic() + seconds
    while len(server.snapshot()) < count and time.monotonic() < deadline:
        time.sleep(0.05)
    return server.snapshot()
