"""Hook of sys_in_a_row.nsi: the sleeper as qrow.exe; a demand-start service that stays stopped;
a small file with its MD5 and CRC-32 texts."""
import hashlib
import pathlib
import sys
import zlib

sys.path.insert(0, str(pathlib.Path(__file__).parent))
import proc_helpers as ph  # noqa: E402
import svc_helpers as sh  # noqa: E402

COST = 55

started = {}
made = []


def setup(ctx):
    root = ph.drive_c(ctx) / "quillet-e2e" / "sys_in_a_row"
    row = ph.place(ctx, "sleeper", root / "qrow.exe")
    started["row"] = ph.start(ctx, row, "300")
    made.append(sh.create(ctx, "normal"))
    content = b"checked a thousand times\r\n" * 100
    (root / "file.bin").write_bytes(content)
    return {"ROW_DIR": r"C:\quillet-e2e\sys_in_a_row", "SVC": made[0].name,
            "FILE": r"C:\quillet-e2e\sys_in_a_row\file.bin", "FILE_MD5": hashlib.md5(content).hexdigest(),
            "FILE_CRC": format(zlib.crc32(content), "x")}


def check(ctx, values):
    fails = []
    if started["row"].poll() is not None:
        fails.append("qrow.exe ended, though no call named it for ending")
    if made and sh.state(ctx, made[0].name) != 1:
        fails.append(f"service {made[0].name} left the stopped state")
    return fails


def cleanup(ctx):
    for proc in started.values():
        ph.end(proc)
    started.clear()
    for svc in made:
        sh.delete(ctx, svc)
    made.clear()
