"""Download server for the end-to-end cases and the benchmark: answers on demand, by path,
streamed so that memory stays small whatever the size. 127.0.0.1 only, one thread per
connection, a bounded lifetime; every request is recorded (method, target, headers, body).

  /bytes/N              200, N bytes of a repeating pattern (pattern(N) below), Content-Length N
  /chunks/A,B,C         200, Content-Length A+B+C, sent in pieces of A, B and C bytes with a
                        pause of PAUSE s between them
  /length0              200, Content-Length 0, empty body
  /nolength/N           200, N bytes, no Content-Length (the body ends when the connection closes)
  /wrong/N/M            200, announces N bytes, sends M (M < N: the connection closes mid-body)
  /status/NNN           status NNN with a short page (Content-Length given)
  /slow/N               200, N bytes trickled, 1000 bytes every 0.1 s (for stop tests)
  /delay/MS/N           waits MS milliseconds before the headers, then /bytes/N
  /stream/N             200, N bytes as fast as the socket takes them (for the benchmark)
  /answer/NAME          the JSON text ANSWERS[NAME] (with {base} replaced by this server's
                        address), Content-Length given; /answer404/NAME answers it with 404
  /bigjson/N            a valid JSON answer of exactly N bytes naming /bytes/5000, its length
                        made up by one array of zeros
  /endless/N            200 without Content-Length: ANSWERS["good"] padded with blanks to N
                        bytes, then one more blank every 0.5 s until the client closes (the
                        target is then in `cut`) or 60 s pass
  /close                reads the request and closes the connection before any header
  /stall/N              headers announcing N bytes, then nothing until the server stops
  /headers/N/MS         200 whose headers are drawn out: N header lines MS milliseconds apart,
                        then Content-Length 10 and pattern(10)
  /cutheaders/N/MS      the status line and N header lines MS milliseconds apart, then the
                        connection closes before the empty line that would end the headers
  /trickle/N/MS         N bytes of printable(N), Content-Length N, one byte every MS milliseconds
  /chunked/A,B,C        200 with chunked transfer encoding (no Content-Length): chunks of A, B
                        and C bytes of printable(A+B+C)
  /redirect/CODE/REST   status CODE with Location: this server's /REST (query kept)
  /badlength/N          200, "Content-Length: abc", then N bytes of printable(N)
  /length/TEXT/N        200, "Content-Length: TEXT" (TEXT percent-decoded), then N bytes of
                        printable(N)
  /lengths/A,B/N        200, two Content-Length headers, A and B, then N bytes of printable(N)
"""
import json
import select
import socket
import socketserver
import threading
import time
import urllib.parse

from loopback import HOST, Serving, take_request
PAUSE = 0.3
_BLOCK = bytes(range(256)) * 256  # 64 KiB
_ZEROS = b"0," * 32768  # 64 KiB of array elements


def pattern(n):
    """The body of /bytes/N, /slow/N and /stream/N."""
    whole, rest = divmod(n, len(_BLOCK))
    return _BLOCK * whole + _BLOCK[:rest]


GOOD = '{"status":0,"packetInfo":{"url":"{base}/bytes/5000"}}'
ANSWERS = {
    "good": GOOD,
    "spaced": '  \r\n' + GOOD + ' \n',
    "extra-members": '{"packetInfo":{"name":"p","url":"{base}/bytes/5000"},"status":0,"more":[1,{}]}',
    "first-wins": '{"status":0,"status":1,"packetInfo":{"url":"{base}/bytes/5000"}}',
    "missing-package": '{"status":0,"packetInfo":{"url":"{base}/status/404"}}',
    "partial-package": '{"status":0,"packetInfo":{"url":"{base}/status/206"}}',
    "unclean-package": '{"status":0,"packetInfo":{"url":"{base}/length/12abc/12"}}',
    "status-1": '{"status":1,"packetInfo":{"url":"{base}/bytes/5000"}}',
    "status-string": '{"status":"0","packetInfo":{"url":"{base}/bytes/5000"}}',
    "status-float": '{"status":0.0,"packetInfo":{"url":"{base}/bytes/5000"}}',
    "no-status": '{"packetInfo":{"url":"{base}/bytes/5000"}}',
    "no-info": '{"status":0}',
    "info-array": '{"status":0,"packetInfo":["{base}/bytes/5000"]}',
    "no-url": '{"status":0,"packetInfo":{"name":"p"}}',
    "url-number": '{"status":0,"packetInfo":{"url":5000}}',
    "url-empty": '{"status":0,"packetInfo":{"url":""}}',
    "root-array": '[' + GOOD + ']',
    "trailing": GOOD + ' x',
    "not-json": 'package: {base}/bytes/5000',
    "empty": '',
}


def printable(n):
    """The body of /trickle and /chunked: printable, so a request export can push it."""
    return (b"0123456789" * (n // 10 + 1))[:n]


class _Handler(socketserver.StreamRequestHandler):
    timeout = 30

    def _head(self, status, length, extra=()):
        reason = {200: "OK", 404: "Not Found"}.get(status, "Status")
        head = f"HTTP/1.1 {status} {reason}\r\n"
        if length is not None:
            head += f"Content-Length: {length}\r\n"
        for k, v in extra:
            head += f"{k}: {v}\r\n"
        head += "Connection: close\r\n\r\n"
        self.wfile.write(head.encode("latin-1"))

    def _send(self, status, body, extra=()):
        self._head(status, len(body), extra)
        self.wfile.write(body)

    def _trickle_headers(self, srv, lines, pause):
        """A status line, then `lines` header lines `pause` seconds apart; False when the server
        stopped before the last."""
        self.wfile.write(b"HTTP/1.1 200 OK\r\n")
        for i in range(lines):
            self.wfile.flush()
            if srv.stopping.wait(pause):
                return False
            self.wfile.write(f"X-Line-{i}: {i}\r\n".encode())
        return True

    def handle(self):
        srv = self.server.owner
        req, _ = take_request(srv, self.rfile)
        if req is None:
            return
        path = req.target.split("?", 1)[0]
        parts = path.strip("/").split("/")
        self.path_and_query = req.target
        try:
            self._answer(srv, parts)
            self.wfile.flush()
        except OSError:
            with srv.lock:
                srv.cut.append(req.target)  # the client went away (a stop, a time-out)

    def _answer(self, srv, parts):
        kind = parts[0]
        if kind == "bytes":
            self._send(200, pattern(int(parts[1])))
        elif kind == "chunks":
            sizes = [int(x) for x in parts[1].split(",")]
            self._head(200, sum(sizes))
            body = pattern(sum(sizes))
            at = 0
            for i, n in enumerate(sizes):
                if i:
                    time.sleep(PAUSE)
                self.wfile.write(body[at:at + n])
                self.wfile.flush()
                at += n
        elif kind == "length0":
            self._send(200, b"")
        elif kind == "nolength":
            self._head(200, None)
            self.wfile.write(pattern(int(parts[1])))
        elif kind == "wrong":
            announced, sent = int(parts[1]), int(parts[2])
            self._head(200, announced)
            self.wfile.write(pattern(sent))
            self.wfile.flush()
            self.connection.shutdown(socket.SHUT_RDWR)
        elif kind == "status":
            self._send(int(parts[1]), f"page {parts[1]}".encode())
        elif kind == "slow":
            n = int(parts[1])
            self._head(200, n)
            body = pattern(n)
            for at in range(0, n, 1000):
                if srv.stopping.wait(0.1):
                    return
                self.wfile.write(body[at:at + 1000])
                self.wfile.flush()
        elif kind == "delay":
            if srv.stopping.wait(int(parts[1]) / 1000):
                return
            self._send(200, pattern(int(parts[2])))
        elif kind == "stream":
            n = int(parts[1])
            self._head(200, n)
            whole, rest = divmod(n, len(_BLOCK))
            for _ in range(whole):
                self.wfile.write(_BLOCK)
            self.wfile.write(_BLOCK[:rest])
        elif kind == "close":
            self.connection.shutdown(socket.SHUT_RDWR)
        elif kind == "stall":
            self._head(200, int(parts[1]))
            self.wfile.flush()
            srv.stopping.wait(60)
        elif kind == "headers":
            if self._trickle_headers(srv, int(parts[1]), int(parts[2]) / 1000):
                self.wfile.write(b"Content-Length: 10\r\nConnection: close\r\n\r\n" + pattern(10))
        elif kind == "cutheaders":
            if self._trickle_headers(srv, int(parts[1]), int(parts[2]) / 1000):
                self.wfile.flush()
                self.connection.shutdown(socket.SHUT_RDWR)
        elif kind == "trickle":
            n, pause = int(parts[1]), int(parts[2]) / 1000
            self._head(200, n)
            for b in printable(n):
                self.wfile.write(bytes([b]))
                self.wfile.flush()
                if srv.stopping.wait(pause):
                    return
        elif kind == "chunked":
            sizes = [int(x) for x in parts[1].split(",")]
            self._head(200, None, [("Transfer-Encoding", "chunked")])
            body = printable(sum(sizes))
            at = 0
            for n in sizes:
                self.wfile.write(f"{n:x}\r\n".encode() + body[at:at + n] + b"\r\n")
                self.wfile.flush()
                at += n
            self.wfile.write(b"0\r\n\r\n")
        elif kind == "badlength":
            self._head(200, None, [("Content-Length", "abc")])
            self.wfile.write(printable(int(parts[1])))
        elif kind == "length":
            self._head(200, None, [("Content-Length", urllib.parse.unquote(parts[1]))])
            self.wfile.write(printable(int(parts[2])))
        elif kind == "lengths":
            self._head(200, None, [("Content-Length", v) for v in parts[1].split(",")])
            self.wfile.write(printable(int(parts[2])))
        elif kind == "redirect":
            rest = self.path_and_query.split("/", 3)[3]
            self._head(int(parts[1]), 0, [("Location", f"{srv.base}/{rest}")])
        elif kind == "bigjson":
            n = int(parts[1])
            head = ('{"status":0,"packetInfo":{"url":"%s/bytes/5000"},"pad":[' % srv.base).encode()
            self._head(200, n, [("Content-Type", "application/json")])
            self.wfile.write(head)
            zeros, odd = divmod(n - len(head) - 3, 2)  # "0," each; then "0" and "]}"
            whole, rest = divmod(zeros, len(_ZEROS) // 2)
            for _ in range(whole):
                self.wfile.write(_ZEROS)
            self.wfile.write(_ZEROS[:2 * rest] + b" " * odd + b"0]}")
        elif kind == "endless":
            good = ANSWERS["good"].replace("{base}", srv.base).encode()
            self._head(200, None, [("Content-Type", "application/json")])
            self.wfile.write(good + b" " * (int(parts[1]) - len(good)))
            self.wfile.flush()
            for _ in range(120):
                ready, _, _ = select.select([self.connection], [], [], 0.5)
                if ready and not self.connection.recv(1, socket.MSG_PEEK):
                    raise ConnectionResetError("the client closed")
                if srv.stopping.is_set():
                    return
                self.wfile.write(b" ")
                self.wfile.flush()
        elif kind in ("answer", "answer404"):
            text = ANSWERS[parts[1]].replace("{base}", srv.base)
            self._send(200 if kind == "answer" else 404, text.encode("utf-8"),
                       [("Content-Type", "application/json")])
        else:
            self._send(404, b"no such page")


class _TcpServer(socketserver.ThreadingTCPServer):
    daemon_threads = True
    allow_reuse_address = True

    def handle_error(self, request, client_address):
        pass


class DownloadServer(Serving):
    def __init__(self, port=0, lifetime=600):
        self.requests = []
        self.cut = []  # targets whose answer the client did not take to its end
        self.lock = threading.Lock()
        self.stopping = threading.Event()
        self._server = _TcpServer((HOST, port), _Handler)
        self._server.owner = self
        self._serve(lifetime)
        self.base = f"http://{HOST}:{self.port}"


def start(**kw):
    return DownloadServer(**kw)


def serve_case(ctx, state):
    """What the download cases share: a folder for the files in the case's own output folder
    and a download server, kept in `state` ("dir", "server"); the installer's defines DL and DIR."""
    folder = ctx.out / "files"
    folder.mkdir(parents=True, exist_ok=True)
    state["dir"] = folder
    state["server"] = start()
    return {"DL": state["server"].base, "DIR": ctx.winpath(folder)}


def stop_case(state):
    """Stops the server serve_case started, if it did."""
    if "server" in state:
        state.pop("server").stop()


if __name__ == "__main__":
    import argparse
    ap = argparse.ArgumentParser(description="download server on 127.0.0.1")
    ap.add_argument("--port", type=int, default=0)
    ap.add_argument("--lifetime", type=int, default=600)
    a = ap.parse_args()
    s = start(port=a.port, lifetime=a.lifetime)
    print(json.dumps({"port": s.port}), flush=True)
    try:
        while not s.stopping.wait(1):
            pass
    except KeyboardInterrupt:
        s.stop()
