"""Server for the blocking download's cases and benchmark: answers that change from one try to the
next, keyed by the whole request target, so each case's path keeps its own count of tries.
127.0.0.1 only (or another loopback address), bodies streamed, every answer recorded.

  /file/N/...           200, N bytes of content(1), strong ETag "v1"; a Range with a matching
                        If-Range (or none) gets 206 for the rest
  /stream/N             the same (the path the bare WinHTTP loop of the benchmark asks for)
  /cut/N/...            the first try sends half of its N bytes and closes; later tries as /file
  /lastmod/N/...        as /cut, with Last-Modified instead of an ETag
  /weak/N/...           as /cut, with a weak ETag and no Last-Modified: nothing may continue it
  /norange/N/...        as /cut, but later tries ignore Range: 200 and the whole file
  /etag/N/...           as /cut; later tries carry ETag "v2" and content(2), so an If-Range of
                        "v1" gets the new file whole
  /flaky/CODE/N/...     the first try answers CODE, later ones as /file
  /closed/N/...         the first try's connection ends before any answer, later ones as /file
  /reset/N/...          the first try's connection is reset before any answer, later ones as /file
  /cuthead/N/...        the first try's connection ends inside the headers (before any length),
                        later ones as /file
  /retryafter/S/N/...   the first try answers 503 with Retry-After: S, later ones as /file
  /status/CODE          CODE with a short page
  /hold                 never answers (until the server stops)
  /stall/N              200 announcing N bytes, sends 10 of them, then nothing until the server stops
"""
import re
import threading
import time

from loopback import Answer, LoopbackServer

_BLOCK = bytes(range(256)) * 256  # 64 KiB; content(1) repeats it
_BLOCK2 = _BLOCK[7:] + _BLOCK[:7]


def content(version, n):
    block = _BLOCK if version == 1 else _BLOCK2
    whole, rest = divmod(n, len(block))
    return block * whole + block[:rest]


def _pieces(version, start, end):
    """content(version) from byte `start` to `end`, in blocks, never held whole."""
    block = _BLOCK if version == 1 else _BLOCK2
    at = start
    while at < end:
        offset = at % len(block)
        take = min(len(block) - offset, end - at)
        yield block[offset:offset + take]
        at += take


LAST_MODIFIED = "Sat, 02 Jan 2027 10:00:00 GMT"


class Sent:
    """One answer: its target, the Range and If-Range asked for, its status, body bytes sent."""

    def __init__(self, target, range_, if_range, status, sent, when):
        self.target, self.range, self.if_range, self.status, self.sent, self.when = (
            target, range_, if_range, status, sent, when)


class TransferServer(LoopbackServer):
    def __init__(self, **kw):
        self.sent = []
        self._tries = {}
        self._count_lock = threading.Lock()
        super().__init__(self._answer, silent_hold=120, **kw)
        self.base = f"http://{kw.get('host', '127.0.0.1')}:{self.port}"

    def answers(self, target):
        with self.lock:
            return [s for s in self.sent if s.target == target]

    def _log(self, req, status, sent):
        with self.lock:
            self.sent.append(Sent(req.target, req.header("Range"), req.header("If-Range"), status, sent,
                                  time.monotonic()))

    def _whole(self, req, n, version, validators, honour_range=True):
        etag = validators.get("ETag")
        start = 0
        m = re.fullmatch(r"bytes=(\d+)-", req.header("Range") or "")
        if_range = req.header("If-Range")
        current = etag or validators.get("Last-Modified")
        if m and honour_range and (if_range is None or (current is not None and if_range == current)):
            start = int(m.group(1))
        headers = list(validators.items())
        if start > 0 and start < n:
            headers += [("Content-Range", f"bytes {start}-{n - 1}/{n}"), ("Content-Length", str(n - start))]
            self._log(req, 206, n - start)
            return Answer(206, b"", headers, pieces=_pieces(version, start, n))
        headers.append(("Content-Length", str(n)))
        self._log(req, 200, n)
        return Answer(200, b"", headers, pieces=_pieces(version, 0, n))

    def _cut(self, req, n, validators):
        half = n // 2
        self._log(req, 200, half)
        return Answer(200, b"", list(validators.items()) + [("Content-Length", str(n))],
                      pieces=_pieces(1, 0, half))

    def _answer(self, server, req):
        path = req.target.split("?", 1)[0]
        parts = path.strip("/").split("/")
        with self._count_lock:
            self._tries[req.target] = try_no = self._tries.get(req.target, 0) + 1
        kind = parts[0]
        first = try_no == 1
        v1 = {"ETag": '"v1"'}
        if kind in ("file", "stream"):
            return self._whole(req, int(parts[1]), 1, v1)
        if kind in ("cut", "norange", "etag", "lastmod", "weak"):
            n = int(parts[1])
            validators = {"lastmod": {"Last-Modified": LAST_MODIFIED}, "weak": {"ETag": 'W/"w1"'}}.get(kind, v1)
            if first:
                return self._cut(req, n, validators)
            if kind == "norange":
                return self._whole(req, n, 1, v1, honour_range=False)
            if kind == "etag":
                return self._whole(req, n, 2, {"ETag": '"v2"'})
            return self._whole(req, n, 1, validators)
        if kind == "flaky":
            if first:
                self._log(req, int(parts[1]), 0)
                return Answer(int(parts[1]), b"")
            return self._whole(req, int(parts[2]), 1, v1)
        if kind in ("closed", "reset", "cuthead"):
            if first:
                self._log(req, 0, 0)
                return Answer(raw=b'HTTP/1.1 200 OK\r\nETag: "v1"\r\n' if kind == "cuthead" else b"",
                              reset=kind == "reset")
            return self._whole(req, int(parts[1]), 1, v1)
        if kind == "retryafter":
            if first:
                self._log(req, 503, 0)
                return Answer(503, b"", [("Retry-After", parts[1])])
            return self._whole(req, int(parts[2]), 1, v1)
        if kind == "status":
            self._log(req, int(parts[1]), 0)
            return Answer(int(parts[1]), f"page {parts[1]}".encode())
        if kind == "hold":
            return None
        if kind == "stall":
            self._log(req, 200, 10)
            return Answer(200, content(1, 10), [("Content-Length", parts[1])], pieces=self._hold_forever())
        self._log(req, 404, 0)
        return Answer(404, b"no such page")

    def _hold_forever(self):
        self.stopping.wait(120)
        return
        yield  # a generator that sends nothing


def start(**kw):
    return TransferServer(**kw)
