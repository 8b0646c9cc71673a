"""The real statistics collector for the end-to-end cases: the built program on a free loopback
port, over SQLite in the case's folder or a PostgreSQL address, with a recording relay in front of it
that keeps every request and the collector's answer, so a case can check what the installer was told
and send altered copies of a real report."""
import base64
import concurrent.futures
import csv
import gzip
import hashlib
import http.client
import io
import os
import pathlib
import re
import signal
import subprocess
import threading
import urllib.parse

from loopback import Answer, LoopbackServer

ROOT = pathlib.Path(__file__).resolve().parents[3]
PROGRAM = ROOT / "build" / "collector" / "quillet-collector"
TOKEN = "e2e-token"
START_WAIT = 30


class Collector:
    def __init__(self, db, log_path, extra=(), program=PROGRAM):
        if not program.exists():
            raise RuntimeError(f"{program} is missing: build it first "
                               "(cmake --preset collector && cmake --build --preset collector)")
        self.log_path = pathlib.Path(log_path)
        self._log = open(self.log_path, "wb")
        self.proc = subprocess.Popen([str(program), "--listen", "127.0.0.1:0", "--db", db, "--token", TOKEN,
                                      *extra], stdout=subprocess.DEVNULL, stderr=subprocess.PIPE)
        self.port = None
        self._lines = []
        ready = threading.Event()
        self._reader = threading.Thread(target=self._read, args=(ready,), daemon=True)
        self._reader.start()
        if not ready.wait(START_WAIT) or self.port is None:
            self.stop()
            raise RuntimeError(f"the collector did not start: {self.log_path.read_text(errors='replace')}")

    def _read(self, ready):
        for line in self.proc.stderr:
            self._log.write(line)
            self._log.flush()
            m = re.search(rb"listening on 127\.0\.0\.1:(\d+)", line)
            if m:
                self.port = int(m.group(1))
                ready.set()
        ready.set()

    def log(self):
        return self.log_path.read_text(errors="replace")

    def get(self, path, token=TOKEN):
        conn = http.client.HTTPConnection("127.0.0.1", self.port, timeout=30)
        try:
            conn.request("GET", path, headers={"Authorization": f"Bearer {token}"} if token else {})
            res = conn.getresponse()
            return res.status, res.read()
        finally:
            conn.close()

    def rows(self, path="/export.csv"):
        """The export as [dict] (the header's field names as keys), with its header."""
        status, body = self.get(path)
        if status != 200:
            raise RuntimeError(f"{path}: status {status}: {body[:200]!r}")
        reader = csv.reader(io.StringIO(body.decode("utf-8"), newline=""))
        lines = list(reader)
        return lines[0], [dict(zip(lines[0], line)) for line in lines[1:]]

    def stop(self):
        """SIGTERM and the exit status (it must stop by itself)."""
        if self.proc.poll() is None:
            self.proc.send_signal(signal.SIGTERM)
            try:
                self.proc.wait(30)
            except subprocess.TimeoutExpired:
                self.proc.kill()
                self.proc.wait()
        # Every line it wrote is in the log before the log is closed.
        self._reader.join(10)
        self._log.close()
        return self.proc.returncode


def start_together(*args):
    """Collectors started at once (their migrations meet), each from (db, log path)."""
    with concurrent.futures.ThreadPoolExecutor(len(args)) as pool:
        return list(pool.map(lambda a: Collector(*a), args))


class Relay(LoopbackServer):
    """Passes every request on unchanged, to each collector in turn as a load balancer would, and
    keeps (request, status, answer)."""

    def __init__(self, *collectors):
        self.collectors = collectors
        self.exchanges = []
        super().__init__(self._pass)

    def _pass(self, _server, req):
        with self.lock:
            target = self.collectors[len(self.exchanges) % len(self.collectors)]
            self.exchanges.append(None)
        status, body = send(target.port, req.method, req.target, req.body,
                            [(k, v) for k, v in req.headers
                             if k.lower() not in ("host", "connection", "content-length")])
        with self.lock:
            self.exchanges[self.exchanges.index(None)] = (req, status, body)
        return Answer(status, body)

    def reports(self):
        with self.lock:
            return [(r, s, b) for r, s, b in filter(None, self.exchanges) if r.header("Content-Type") is None]

    def forms(self):
        with self.lock:
            return [(r, s, b) for r, s, b in filter(None, self.exchanges) if r.header("Content-Type") is not None]


def send(port, method, target, body, headers=()):
    conn = http.client.HTTPConnection("127.0.0.1", port, timeout=30)
    try:
        conn.putrequest(method, target, skip_host=False, skip_accept_encoding=True)
        for k, v in headers:
            conn.putheader(k, v)
        conn.putheader("Content-Length", str(len(body)))
        conn.endheaders(body)
        res = conn.getresponse()
        return res.status, res.read()
    finally:
        conn.close()


def resigned(target, suffix):
    """The report's target with its checksum made with another suffix."""
    path, _, query = target.partition("?")
    q = urllib.parse.parse_qsl(query, keep_blank_values=True)
    d = dict(q)
    chk = hashlib.md5((d["app"] + d["uuid"] + d["vno"] + suffix).encode("latin-1")).hexdigest()[-8:]
    return path + "?" + "&".join(f"{k}={chk if k == 'chk' else v}" for k, v in q)


def unscrambled(body, key):
    return bytes(b ^ key for b in base64.b64decode(body)).decode("latin-1")


def bomb():
    """A gzip stream of a few KiB that inflates to 64 MiB."""
    return gzip.compress(b"`" * (64 << 20), 9)


def postgres_available():
    return os.path.exists("/usr/lib/postgresql/15/bin/initdb")


def browse(c, folder, screenshot=None):
    """The dashboard's DOM as headless Chromium made it (and a screenshot when asked)."""
    folder = pathlib.Path(folder)
    url = f"http://127.0.0.1:{c.port}/?token={TOKEN}"
    base = ["chromium", "--headless", "--disable-gpu", "--disable-dev-shm-usage", "--no-first-run",
            f"--user-data-dir={folder / 'chromium'}"]
    if os.geteuid() == 0:
        base.append("--no-sandbox")  # Chromium's sandbox refuses root
    env = dict(os.environ, HOME=str(folder))
    dom = subprocess.run(base + ["--dump-dom", url], capture_output=True, timeout=60, env=env, check=True).stdout
    if screenshot:
        subprocess.run(base + [f"--screenshot={screenshot}", "--window-size=1200,1000", url], capture_output=True,
                       timeout=60, env=env, check=True)
    return dom.decode("utf-8")


def table_row(dom, table, key):
    """The cells' texts of the row of `table` whose first cell is `key`, or None."""
    m = re.search(rf'<table id="{table}">(.*?)</table>', dom, re.S)
    if not m:
        return None
    for row in re.findall(r"<tr>(.*?)</tr>", m.group(1), re.S):
        cells = [re.sub(r"<[^>]*>", "", c).strip() for c in re.findall(r"<td[^>]*>(.*?)</td>", row, re.S)]
        if cells and cells[0] == key:
            return [c for c in cells if c]
    return None


def shown(dom, element):
    m = re.search(rf'id="{element}">([^<]*)<', dom)
    return m.group(1) if m else None
