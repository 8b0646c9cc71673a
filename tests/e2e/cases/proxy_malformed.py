"""Hook of proxy_malformed.nsi: stored proxy settings whose texts run past the value's end (a
proxy length of 0xFFFFFFFF or 0x80000000, a bypass length one past the end) name a proxy on a
port nobody listens on; the origin answers "reached". The value is removed afterwards."""
import pathlib
import struct
import sys

sys.path.insert(0, str(pathlib.Path(__file__).resolve().parent.parent / "servers"))
import loopback  # noqa: E402
from loopback import Answer, LoopbackServer  # noqa: E402

SETTINGS_KEY = r"HKCU\Software\Microsoft\Windows\CurrentVersion\Internet Settings\Connections"
COST = 6

servers = {}


def value(proxy, lengths, pad=32):
    """DefaultConnectionSettings with the flags "proxy" and the given length fields, as hex."""
    data = struct.pack("<III", 0x46, 1, 3)
    for text, length in zip((proxy, b"", b""), lengths):
        data += struct.pack("<I", length) + text
    return (data + bytes(pad)).hex().upper()


def setup(ctx):
    servers["origin"] = LoopbackServer(lambda server, req: Answer(200, b"reached"))
    dead = f"127.0.0.1:{loopback.free_port()}".encode()
    n = len(dead)
    return {
        "ORIGIN": f"http://127.0.0.1:{servers['origin'].port}",
        "LENGTH_FFFFFFFF": value(dead, (0xFFFFFFFF, 0, 0)),
        "LENGTH_80000000": value(dead, (0x80000000, 0, 0)),
        "BYPASS_PAST_END": value(dead, (n, 0, 0), pad=0)[:-16] + struct.pack("<I", 64).hex().upper(),
        "WHOLE": value(dead, (n, 0, 0)),
    }


def cleanup(ctx):
    ctx.reg("delete", SETTINGS_KEY, "/v", "DefaultConnectionSettings", "/f", check=False)
    loopback.stop_all(servers)
