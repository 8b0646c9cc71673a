"""A small HTTP/1.1 server core for the end-to-end cases: loopback only (127.0.0.1 unless another
loopback address is given), one thread per connection, bounded in time (socket timeouts, a
lifetime) and in count (requests served).

A handler is a callable(server, request) -> Answer | None; None means "never answer": the
connection is held until the server stops. Every request is recorded in server.requests.
"""
import socket
import socketserver
import ssl
import struct
import threading
import time

HOST = "127.0.0.1"


class Request:
    def __init__(self, method, target, headers, body):
        self.method = method          # as it came on the request line
        self.target = target          # path and query
        self.headers = headers        # [(name, value)] in order
        self.body = body              # bytes

    def header(self, name):
        for k, v in self.headers:
            if k.lower() == name.lower():
                return v
        return None


class Answer:
    def __init__(self, status=200, body=b"", headers=None, cut_after=None, pieces=None, raw=None, reset=False):
        self.status = status
        self.body = body
        self.headers = headers or []
        self.cut_after = cut_after    # close the connection after this many body bytes
        self.pieces = pieces          # an iterable of byte strings sent after `body`, never held whole
        self.raw = raw                # when set, these bytes are the whole answer; the connection then closes
        self.reset = reset            # with raw: the connection is reset instead (RST, no FIN)


REASONS = {200: "OK", 404: "Not Found", 500: "Internal Server Error"}


def read_request(rfile):
    line = rfile.readline(65537)
    if not line:
        return None
    parts = line.decode("latin-1").rstrip("\r\n").split(" ")
    if len(parts) != 3:
        return None
    method, target, _ = parts
    headers = []
    while True:
        h = rfile.readline(65537).decode("latin-1")
        if h in ("\r\n", "\n", ""):
            break
        name, _, value = h.rstrip("\r\n").partition(":")
        headers.append((name, value.strip()))
    length = 0
    for k, v in headers:
        if k.lower() == "content-length":
            length = int(v)
    body = rfile.read(length) if length > 0 else b""
    return Request(method, target, headers, body)


def take_request(srv, rfile):
    """Reads a connection's request and records it in srv.requests: (the request, how many the
    server has seen now), or (None, 0) when the connection ends first or speaks no HTTP."""
    try:
        req = read_request(rfile)
    except (OSError, ValueError):
        return None, 0
    if req is None:
        return None, 0
    with srv.lock:
        srv.requests.append(req)
        return req, len(srv.requests)


class _Handler(socketserver.StreamRequestHandler):
    timeout = 20

    def handle(self):
        srv = self.server.owner
        with srv.lock:
            srv.connections += 1
        # With keep_alive the connection serves requests until the client closes it, or leaves it
        # idle for `keep_alive_idle` seconds: the server then closes it, as real servers do.
        while self._serve_one(srv) and srv.keep_alive:
            if srv.keep_alive_idle is not None:
                self.connection.settimeout(srv.keep_alive_idle)

    def _serve_one(self, srv):
        """Answers one request; True when the connection may carry another."""
        if srv.keep_alive:
            # Wine's HTTP client writes a request's headers and its body separately; were the
            # headers' acknowledgement delayed (40 ms), the body would wait for it.
            try:
                self.connection.setsockopt(socket.IPPROTO_TCP, socket.TCP_QUICKACK, 1)
            except OSError:
                pass
        req, seen = take_request(srv, self.rfile)
        if req is None or seen > srv.max_requests:
            return False
        answer = srv.handler(srv, req)
        if answer is None:
            srv.stopping.wait(srv.silent_hold)
            return False
        if answer.raw is not None:
            try:
                self.wfile.write(answer.raw)
                self.wfile.flush()
                if answer.reset:
                    self.connection.setsockopt(socket.SOL_SOCKET, socket.SO_LINGER, struct.pack("ii", 1, 0))
                    self.connection.close()
                else:
                    self.connection.shutdown(socket.SHUT_RDWR)
            except OSError:
                pass
            return False
        head = f"{srv.version} {answer.status} {REASONS.get(answer.status, 'Status')}\r\n"
        names = {k.lower() for k, _ in answer.headers}
        headers = list(answer.headers)
        if "content-length" not in names:
            headers.append(("Content-Length", str(len(answer.body))))
        if not srv.keep_alive:
            headers.append(("Connection", "close"))
        head += "".join(f"{k}: {v}\r\n" for k, v in headers) + "\r\n"
        body = answer.body if answer.cut_after is None else answer.body[:answer.cut_after]
        try:
            self.wfile.write(head.encode("latin-1") + body)
            for piece in answer.pieces or ():
                self.wfile.write(piece)
            self.wfile.flush()
            if answer.cut_after is not None:
                self.connection.shutdown(socket.SHUT_RDWR)
                return False
        except OSError:
            return False
        return True


def stop_all(servers):
    """Stops every server of a hook's name-to-server dictionary and empties it."""
    for server in servers.values():
        server.stop()
    servers.clear()


def free_port(host=HOST):
    """A port on the loopback address that nothing listens on (a refused connection)."""
    with socket.socket() as s:
        s.bind((host, 0))
        return s.getsockname()[1]


class Serving:
    """Runs `self._server` (a socketserver) on a thread of its own until stop() or `lifetime` s;
    `self.requests` (guarded by `self.lock`) records what came."""

    def _serve(self, lifetime):
        self.port = self._server.server_address[1]
        self._thread = threading.Thread(target=self._server.serve_forever, kwargs={"poll_interval": 0.2},
                                        daemon=True)
        self._thread.start()
        self._timer = threading.Timer(lifetime, self.stop)
        self._timer.daemon = True
        self._timer.start()

    def stop(self):
        if self.stopping.is_set():
            return
        self.stopping.set()
        self._timer.cancel()
        self._server.shutdown()
        self._server.server_close()

    def snapshot(self):
        with self.lock:
            return list(self.requests)


class _TcpServer(socketserver.ThreadingTCPServer):
    daemon_threads = True
    allow_reuse_address = True

    def __init__(self, owner, host, port, tls):
        self.owner = owner
        self.tls = tls
        super().__init__((host, port), _Handler)

    def get_request(self):
        sock, addr = super().get_request()
        if self.tls is not None:
            sock.settimeout(20)
            # The handshake happens on the first read, in the connection's own thread.
            sock = self.tls.wrap_socket(sock, server_side=True, do_handshake_on_connect=False)
        return sock, addr

    def handle_error(self, request, client_address):
        pass  # a client that gives up (a refused certificate, a timeout) is expected


class LoopbackServer(Serving):
    """Serves `handler` on host:port (another loopback address may be given; port 0 = any free
    port) until stop() or `lifetime` s. `version` is the protocol its status lines name. With
    `keep_alive` a connection carries one request after another (no "Connection: close");
    `keep_alive_idle` (seconds) closes a connection left idle that long after an answer;
    `connections` counts the connections accepted."""

    def __init__(self, handler, port=0, certfile=None, keyfile=None, lifetime=240, max_requests=1000,
                 silent_hold=40, host=HOST, version="HTTP/1.1", keep_alive=False, keep_alive_idle=None):
        self.handler = handler
        self.version = version
        self.keep_alive = keep_alive
        self.keep_alive_idle = keep_alive_idle
        self.connections = 0
        self.requests = []
        self.lock = threading.Lock()
        self.stopping = threading.Event()
        self.max_requests = max_requests
        self.silent_hold = silent_hold
        tls = None
        if certfile:
            tls = ssl.SSLContext(ssl.PROTOCOL_TLS_SERVER)
            tls.load_cert_chain(certfile, keyfile)
        deadline = time.monotonic() + 15
        while True:
            try:
                self._server = _TcpServer(self, host, port, tls)
                break
            except PermissionError:
                raise  # a port below 1024 without the right to bind it
            except OSError:
                if port == 0 or time.monotonic() > deadline:
                    raise
                time.sleep(0.5)  # a fixed port may still be held by an earlier run
        self._serve(lifetime)
