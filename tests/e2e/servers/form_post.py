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


def wait_for(server, count, seconds=5):
    """The requests seen, once `count` have arrived or the time is up."""
    deadline = time.monotonic() + seconds
    while len(server.snapshot()) < count and time.monotonic() < deadline:
        time.sleep(0.05)
    return server.snapshot()
