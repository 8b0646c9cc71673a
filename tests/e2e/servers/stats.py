"""Statistics server for the end-to-end cases. It checks each report as a real server would:

  - one POST, no Content-Type, the query fields exactly app, uuid, vno, chk, zip in this order,
    zip=gzip;
  - chk = the last 8 digits of MD5(app + uuid + vno + suffix), the suffix being the build's;
  - vno = an 8-character URL-safe tag of the MAC address, "_", milliseconds, a 6-digit counter;
  - the body gunzips to a record whose fields come in the documented order, whose uuid is the
    query's and the MD5 of its MAC address (upper-case, no colons).

It answers "retmsg=succ" (mode "succ"), or on demand "retmsg=error appchk", "retmsg=error
decode", a page with none of them ("none"), or nothing at all ("silent"). A report that fails
the checks gets the error answer a real server would give (appchk or decode) and is recorded
with its problems.
"""
import base64
import gzip
import hashlib
import re
import time
import urllib.parse

from loopback import Answer, LoopbackServer

BASE_KEYS = ["lt", "tm", "uuid", "ver", "pro_id", "os", "resolution", "mac", "channel_info", "re_type"]


class Report:
    def __init__(self, request):
        self.request = request
        self.query = []        # [(key, value)] in order
        self.fields = []       # [(key, value)] of the record, in order; extra text as (None, text)
        self.problems = []
        # When the whole request had been read, on the clock Wine counts GetTickCount from.
        self.arrived = time.clock_gettime(time.CLOCK_MONOTONIC_RAW)

    def field(self, key):
        for k, v in self.fields:
            if k == key:
                return v
        return None


def _split_record(text):
    out = []
    for piece in text.split("`"):
        key, eq, value = piece.partition("=")
        out.append((key, value) if eq else (None, piece))
    return out


def check_record(report, record):
    fields = _split_record(record)
    report.fields = fields
    keys = [k for k, _ in fields]
    p = report.problems
    if keys[:len(BASE_KEYS)] != BASE_KEYS:
        p.append(f"record keys {keys[:len(BASE_KEYS)]} are not {BASE_KEYS}")
        return
    if dict(fields[:10]).get("re_type") != "2":
        p.append("re_type is not 2")
    if not re.fullmatch(r"-?\d+", report.field("tm") or ""):
        p.append(f"tm {report.field('tm')!r} is not whole seconds")
    if not re.fullmatch(r"\d+", report.field("pro_id") or ""):
        p.append(f"pro_id {report.field('pro_id')!r} is not an unsigned number")
    rest = fields[10:]
    if not rest or rest[0][0] != "op_type" or not re.fullmatch(r"\d+", rest[0][1]):
        p.append(f"op_type missing after re_type: {rest[:1]}")
        return
    rest = rest[1:]
    content = []
    while rest and rest[0][0] in ("pg", "con_ids", "con_1_id", "con_2_id", "con_3_id"):
        content.append(rest.pop(0))
    n = len(content) - 2
    if content:
        ids = [v for k, v in content[2:]]
        want = [("pg", ids[0] if ids else None), ("con_ids", "_".join(ids))] + \
               [(f"con_{i + 1}_id", v) for i, v in enumerate(ids)]
        if n not in (1, 2, 3) or content != want:
            p.append(f"content fields {content} are not in the documented form")
    if not rest or rest[0][0] != "task_id":
        p.append(f"task_id does not follow the content fields: {rest[:1]}")
    mac = report.field("mac") or ""
    uuid = report.field("uuid") or ""
    if mac and hashlib.md5(mac.replace(":", "").upper().encode()).hexdigest() != uuid:
        p.append(f"uuid {uuid} is not the digest of mac {mac}")


class StatsServer(LoopbackServer):
    def __init__(self, suffix, path="/report", mode="succ", **kw):
        self.suffix = suffix
        self.path = path
        self.mode = mode
        self.reports = []
        super().__init__(self._answer, **kw)

    def _answer(self, _server, req):
        report = Report(req)
        with self.lock:
            self.reports.append(report)
        p = report.problems
        path, _, query = req.target.partition("?")
        if req.method != "POST":
            p.append(f"method {req.method}")
        if path != self.path:
            p.append(f"path {path!r}")
        if req.header("Content-Type") is not None:
            p.append(f"a Content-Type header was sent: {req.header('Content-Type')!r}")
        report.query = urllib.parse.parse_qsl(query, keep_blank_values=True)
        q = dict(report.query)
        if [k for k, _ in report.query] != ["app", "uuid", "vno", "chk", "zip"] or q.get("zip") != "gzip":
            p.append(f"query fields {report.query}")
        checksum_ok = hashlib.md5((q.get("app", "") + q.get("uuid", "") + q.get("vno", "") + self.suffix)
                                  .encode("latin-1")).hexdigest()[-8:] == q.get("chk")
        if not checksum_ok:
            p.append(f"checksum {q.get('chk')!r} does not match")
        if not re.fullmatch(r"[0-9a-f]{32}", q.get("uuid", "")):
            p.append(f"uuid {q.get('uuid')!r}")
        vno = re.fullmatch(r"([A-Za-z0-9_-]{8})_(\d+)(\d{6})", q.get("vno", ""))
        decoded = True
        try:
            record = gzip.decompress(req.body).decode("latin-1")
        except (OSError, EOFError):
            decoded = False
            p.append("the body is not a gzip stream")
        if decoded:
            check_record(report, record)
            mac = report.field("mac") or ""
            if report.field("uuid") != q.get("uuid"):
                p.append(f"record uuid {report.field('uuid')!r} differs from the query's")
            if not vno:
                p.append(f"vno {q.get('vno')!r}")
            elif mac:
                tag = base64.urlsafe_b64encode(bytes.fromhex(mac.replace(":", ""))).decode().rstrip("=")
                if vno.group(1) != tag:
                    p.append(f"vno tag {vno.group(1)} is not the MAC tag {tag}")
        if self.mode == "silent":
            return None
        if not checksum_ok:
            return Answer(200, b"retmsg=error appchk")
        if not decoded:
            return Answer(200, b"retmsg=error decode")
        body = {"succ": b"retmsg=succ", "appchk": b"retmsg=error appchk", "decode": b"retmsg=error decode",
                "none": b"thank you"}[self.mode]
        return Answer(200, body)

    def valid_reports(self):
        with self.lock:
            return [r for r in self.reports if not r.problems]


def sequence_parts(vno):
    """(milliseconds, counter) of a sequence id."""
    m = re.fullmatch(r"[A-Za-z0-9_-]{8}_(\d+)(\d{6})", vno)
    return (int(m.group(1)), int(m.group(2))) if m else None
