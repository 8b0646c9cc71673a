"""Echo server with answers on demand, by path:

  /echo...          200, body "<method> <target> <body length>:<body>" (the body bytes as sent)
  /status/NNN       status NNN, body "page NNN"
  /empty            200 with an empty body
  /nul              200, body "before" NUL "after"
  /utf8             200, body UTF8_TEXT in UTF-8
  /lookalikes       200, body LOOKALIKES in UTF-8
  /large/N          200, N bytes of "0123456789" repeated
  /silent           reads the request and never answers
  /cut              announces 100 bytes, sends 10 and closes the connection
  /huge/N           200, N MiB of "0123456789..." streamed, never held whole
"""
import re

from loopback import Answer, LoopbackServer

UTF8_TEXT = "h\u00e9llo w\u00f6rld \u20ac \u65e5\u672c"
# Characters outside Windows-1252 that its best-fit table would turn into A, /, \, ", / and i,
# then ones it holds.
LOOKALIKES = "\u0100\uff0f\uff3c\uff02\u2215\u0131 \u00e9\u201c"


def answer(server, req):
    path = req.target.split("?", 1)[0]
    if path.startswith("/echo"):
        body = f"{req.method} {req.target} {len(req.body)}:".encode() + req.body
        return Answer(200, body)
    m = re.fullmatch(r"/status/(\d{3})", path)
    if m:
        return Answer(int(m.group(1)), f"page {m.group(1)}".encode())
    if path == "/empty":
        return Answer(200, b"")
    if path == "/nul":
        return Answer(200, b"before\0after")
    if path == "/utf8":
        return Answer(200, UTF8_TEXT.encode("utf-8"), [("Content-Type", "text/plain; charset=utf-8")])
    if path == "/lookalikes":
        return Answer(200, LOOKALIKES.encode("utf-8"))
    m = re.fullmatch(r"/large/(\d+)", path)
    if m:
        n = min(int(m.group(1)), 64 * 1024 * 1024)
        return Answer(200, (b"0123456789" * (n // 10 + 1))[:n])
    m = re.fullmatch(r"/huge/(\d+)", path)
    if m:
        mib = min(int(m.group(1)), 512)
        piece = (b"0123456789" * 104858)[:1 << 20]
        return Answer(200, b"", [("Content-Length", str(mib << 20))], pieces=(piece for _ in range(mib)))
    if path == "/silent":
        return None
    if path == "/cut":
        return Answer(200, b"x" * 100, cut_after=10)
    return Answer(404, b"no such page")


def start(**kw):
    return LoopbackServer(answer, **kw)


if __name__ == "__main__":
    s = start()
    print(f"echo server on 127.0.0.1:{s.port}", flush=True)
    try:
        while not s.stopping.wait(1):
            pass
    except KeyboardInterrupt:
        s.stop()
