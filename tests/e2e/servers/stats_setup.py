"""Shared set-up of the statistics cases: mark the prefix's adapters physical, learn the
machine identity the reports must carry, and read the build's checksum suffix."""
import hashlib
import pathlib
import re


CLASS_KEY = r"HKLM\SYSTEM\CurrentControlSet\Control\Class\{4D36E972-E325-11CE-BFC1-08002bE10318}"
SUBKEY = "QuilletStats"
SUFFIX_VARIABLE = "QUILLET_STATS_CHECKSUM_SUFFIX"


def adapters(ctx):
    """[(name, 12 hex digits)] of the adapters with a 6-byte address, as Windows lists them."""
    out = ctx.tool("list_adapters")
    return [tuple(line.split()) for line in out.splitlines() if len(line.split()) == 2]


def mark_physical(ctx):
    """Marks every adapter physical; returns (mac in colon form, machine id) the reports carry."""
    found = adapters(ctx)
    if not found:
        raise RuntimeError("the prefix lists no adapter with a 6-byte address")
    lines = ["REGEDIT4", ""]
    for i, (name, _) in enumerate(found):
        lines += [f"[{_regedit_key(i)}]", f'"NetCfgInstanceId"="{name}"', '"Characteristics"=dword:00000004', ""]
    _import(ctx, lines)
    ctx.marked = len(found)
    plain = min(mac for _, mac in found)
    colon = ":".join(plain[i:i + 2] for i in range(0, 12, 2))
    return colon, hashlib.md5(plain.upper().encode()).hexdigest()


def unmark(ctx):
    marked = getattr(ctx, "marked", 0)
    if marked:
        _import(ctx, ["REGEDIT4", ""] + [f"[-{_regedit_key(i)}]" for i in range(marked)] + [""])
        ctx.marked = 0


def _regedit_key(i):
    return CLASS_KEY.replace("HKLM", "HKEY_LOCAL_MACHINE", 1) + f"\\{SUBKEY}{i}"


def _import(ctx, lines):
    """One regedit import instead of a wine start per value."""
    path = ctx.out / "adapters.reg"
    path.write_text("\r\n".join(lines) + "\r\n", encoding="latin-1")
    ctx.wine("regedit", "/S", ctx.winpath(path))


def checksum_suffix(ctx):
    """The build's checksum suffix, from the CMake cache of the build that holds ctx.work."""
    cache = pathlib.Path(ctx.work).parent / "CMakeCache.txt"
    m = re.search(rf"^{SUFFIX_VARIABLE}:\w+=(.*)$", cache.read_text(), re.M)
    if not m:
        raise RuntimeError(f"{SUFFIX_VARIABLE} is not in {cache}")
    return m.group(1)


def one_report(server, what, fields):
    """Failures unless the server received exactly one valid report whose fields have these values."""
    reports = server.reports
    fails = [f"report: {p}" for r in reports for p in r.problems]
    if len(reports) != 1:
        return fails + [f"{len(reports)} reports arrived {what}, expected 1"]
    r = reports[0]
    for k, v in fields:
        if r.field(k) != v:
            fails.append(f"{k}={r.field(k)!r}, expected {v!r}")
    return fails
