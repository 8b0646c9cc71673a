"""Hook of integrity_checksum.nsi: files made for the run (empty, the nine digits, one whose
CRC-32 has leading zeros, a non-ASCII name, several MiB of varied bytes, one whose path has 260
characters, SHA-256 sizes around the block edges) and their texts as the reference tools compute
them (md5sum's, sha1sum's and sha256sum's digests through python's hashlib, sha256sum itself for
SHA-256). Before the run the plug-in's digest code (tools/digest_routes) hashes the digest files
on both its routes, the processor's SHA instructions and the system's providers: each must equal
the reference, and where Linux lists the instructions the plug-in's code must find them too."""
import hashlib
import subprocess
import zlib

state = {}
# The digest files, by the stem their define names.
SIZES = {"empty": 0, "s55": 55, "s56": 56, "s64": 64, "s1m1": (1 << 20) + 1}


def _sha256sum(path):
    out = subprocess.run(["sha256sum", str(path)], check=True, capture_output=True, text=True).stdout
    return out.split()[0]


def setup(ctx):
    folder = ctx.out / "files"
    folder.mkdir()
    big = bytes((i * 7 + (i >> 11)) & 0xFF for i in range(3 * 1024 * 1024 + 12345))
    files = {"empty.bin": b"", "digits.txt": b"123456789", "short.txt": b"62", "f\u00e9\u65e5.bin": b"accent",
             "f\u00e9.bin": b"accent",
             "big.bin": big, "locked.bin": b"locked"}
    for stem, size in SIZES.items():
        files[f"{stem}.bin"] = bytes((i * 31 + (i >> 9)) & 0xFF for i in range(size))
    # A file whose path has exactly 260 characters, the most the export takes.
    at260 = "p" * (260 - len(ctx.winpath(folder)) - 1)
    files[at260] = b"123456789"
    for name, content in files.items():
        (folder / name).write_bytes(content)
    digests = {stem: {"md5": hashlib.md5(files[f"{stem}.bin"]).hexdigest(),
                      "sha1": hashlib.sha1(files[f"{stem}.bin"]).hexdigest(),
                      "sha256": _sha256sum(folder / f"{stem}.bin")} for stem in (*SIZES, "big")}
    stems = list(digests)
    state["routes"] = ctx.tool("digest_routes", *(ctx.winpath(folder / f"{stem}.bin") for stem in stems), check=False)
    state["stems"], state["digests"] = stems, digests
    defines = {f"SHA256_{stem}": d["sha256"] for stem, d in digests.items()}
    defines["SHA256_BIG_UPPER"] = digests["big"]["sha256"].upper()
    return {**defines, "DIR": ctx.winpath(folder), "AT260": ctx.winpath(folder / at260),
            "BIG_MD5": digests["big"]["md5"], "BIG_SHA1": digests["big"]["sha1"],
            "BIG_CRC": format(zlib.crc32(big), "x"),
            "ACCENT_SHA1": hashlib.sha1(b"accent").hexdigest(), "LOCKED_CRC": format(zlib.crc32(b"locked"), "x")}


def check(ctx, values):
    failures, seen = [], set()
    lines = state["routes"].splitlines()
    with open("/proc/cpuinfo") as f:
        linux_has = " sha_ni" in f.read()
    if linux_has and (not lines or lines[0].split() != ["instructions", "1", "1"]):
        failures.append(f"the processor has SHA instructions, the digest code found {lines[:1]}")
    for line in lines[1:]:
        index, kind, route, hex_text = line.split()
        stem = state["stems"][int(index) - 1]
        seen.add((stem, kind, route))
        if hex_text != state["digests"][stem][kind]:
            failures.append(f"{kind} of {stem} on the {route} route: {hex_text}, "
                            f"the reference {state['digests'][stem][kind]}")
    for stem in state["stems"]:
        for kind in ("md5", "sha1", "sha256"):
            for route in ("fastest", "system"):
                if (stem, kind, route) not in seen:
                    failures.append(f"no {kind} of {stem} on the {route} route")
    return failures
