"""Hook of integrity_checksum.nsi: files made for the run (empty, the nine digits, one whose
CRC-32 has leading zeros, a non-ASCII name, several MiB of varied bytes, one whose path has 260 characters) and their MD5, SHA-1
and CRC-32 texts as python computes them."""
import hashlib
import zlib


def setup(ctx):
    folder = ctx.out / "files"
    folder.mkdir()
    big = bytes((i * 7 + (i >> 11)) & 0xFF for i in range(3 * 1024 * 1024 + 12345))
    files = {"empty.bin": b"", "digits.txt": b"123456789", "short.txt": b"62", "f\u00e9\u65e5.bin": b"accent",
             "f\u00e9.bin": b"accent",
             "big.bin": big, "locked.bin": b"locked"}
    # A file whose path has exactly 260 characters, the most the export takes.
    at260 = "p" * (260 - len(ctx.winpath(folder)) - 1)
    files[at260] = b"123456789"
    for name, content in files.items():
        (folder / name).write_bytes(content)
    return {"DIR": ctx.winpath(folder), "AT260": ctx.winpath(folder / at260), "BIG_MD5": hashlib.md5(big).hexdigest(),
            "BIG_SHA1": hashlib.sha1(big).hexdigest(), "BIG_CRC": format(zlib.crc32(big), "x"),
            "ACCENT_SHA1": hashlib.sha1(b"accent").hexdigest(), "LOCKED_CRC": format(zlib.crc32(b"locked"), "x")}
