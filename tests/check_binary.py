#!/usr/bin/env python3
"""Reads the built DLL: it fits its size budget, imports only Windows system DLLs, exports exactly the
export table and, given the project's version, carries a version resource that names it.

  check_binary.py OBJDUMP DLL EXPORT_TABLE [VERSION]
"""
import os
import re
import struct
import subprocess
import sys

objdump, dll, table = sys.argv[1:4]
version = sys.argv[4] if len(sys.argv) > 4 else None
dump = subprocess.run([objdump, "-p", dll], check=True, capture_output=True, text=True).stdout

system = {"kernel32.dll", "user32.dll", "advapi32.dll", "shell32.dll", "winhttp.dll", "iphlpapi.dll",
          "version.dll", "ole32.dll", "crypt32.dll", "msvcrt.dll", "shlwapi.dll", "gdi32.dll",
          "comctl32.dll", "oleaut32.dll", "psapi.dll", "ws2_32.dll", "rpcrt4.dll", "bcrypt.dll"}
imports = sorted({m.lower() for m in re.findall(r"DLL Name: (\S+)", dump)})
foreign = [m for m in imports if m not in system]

expected = set(re.findall(r"^QUILLET_EXPORT\((\w+),", open(table, encoding="utf-8").read(), re.M))
section = dump.split("[Ordinal/Name Pointer] Table", 1)
exported = set(re.findall(r"\[\s*\d+\]\s+(\S+)", section[1].split("\n\n", 1)[0])) if len(section) > 1 else set()



def version_resource(data):
    """The fixed file and product versions ("a.b.c.d") and the strings of the first version
    resource of a PE image, or None when it has none."""
    pe = struct.unpack_from("<I", data, 0x3C)[0]
    sections, optional_size = struct.unpack_from("<H12xH", data, pe + 6)
    optional = pe + 24
    directories = optional + (96 if struct.unpack_from("<H", data, optional)[0] == 0x10B else 112)
    rsrc_rva, _ = struct.unpack_from("<II", data, directories + 2 * 8)  # the resource directory
    if rsrc_rva == 0:
        return None
    offset_of = None
    for i in range(sections):
        _, vsize, va, raw_size, raw_ptr = struct.unpack_from("<8sIIII", data, optional + optional_size + 40 * i)
        if va <= rsrc_rva < va + max(vsize, raw_size):
            offset_of = lambda rva, va=va, raw_ptr=raw_ptr: rva - va + raw_ptr  # noqa: E731
    if offset_of is None:
        return None
    base = offset_of(rsrc_rva)

    def entries(directory):
        named, ids = struct.unpack_from("<HH", data, base + directory + 12)
        return [struct.unpack_from("<II", data, base + directory + 16 + 8 * i) for i in range(named + ids)]

    node = next((target for name, target in entries(0) if name == 16), None)  # RT_VERSION
    while node is not None and node & 0x80000000:  # down the first name and language
        subtree = entries(node & 0x7FFFFFFF)
        node = subtree[0][1] if subtree else None
    if node is None:
        return None
    data_rva, data_size = struct.unpack_from("<II", data, base + node)
    block = data[offset_of(data_rva):offset_of(data_rva) + data_size]

    strings, fixed = {}, {}

    def walk(at, end):
        while at + 6 <= end:
            length, value_length, kind = struct.unpack_from("<HHH", block, at)
            if length == 0:
                break
            key_end = at + 6
            while block[key_end:key_end + 2] != b"\0\0":
                key_end += 2
            key = block[at + 6:key_end].decode("utf-16-le")
            value = (key_end + 2 + 3) & ~3
            if key == "VS_VERSION_INFO" and value_length >= 52:
                signature, _, fms, fls, pms, pls = struct.unpack_from("<6I", block, value)
                if signature == 0xFEEF04BD:
                    fixed["file"] = f"{fms >> 16}.{fms & 0xFFFF}.{fls >> 16}.{fls & 0xFFFF}"
                    fixed["product"] = f"{pms >> 16}.{pms & 0xFFFF}.{pls >> 16}.{pls & 0xFFFF}"
            elif kind == 1 and value_length:
                strings[key] = block[value:value + 2 * value_length].decode("utf-16-le").rstrip("\0")
            children = (value + (2 * value_length if kind == 1 else value_length) + 3) & ~3
            walk(children, at + length)
            at = (at + length + 3) & ~3

    walk(0, len(block))
    return fixed, strings


ok = True
size = os.path.getsize(dll)
budget = 256 * 1024
print(f"size: {size} bytes ({size / 1024:.1f} KiB of the {budget // 1024} KiB budget)")
if size > budget:
    print(f"FAIL: the DLL is {size - budget} bytes over its budget"); ok = False
print("imports:", ", ".join(imports))
if foreign:
    print("FAIL: imports that are not Windows system DLLs:", ", ".join(foreign)); ok = False
if exported != expected:
    print("FAIL: exports differ from the table; missing:", sorted(expected - exported),
          "extra:", sorted(exported - expected)); ok = False
else:
    print(f"exports: {len(exported)} names, as the table says")
if version is not None:
    found = version_resource(open(dll, "rb").read())
    fixed, strings = found if found else ({}, {})
    seen = {"FileVersion": strings.get("FileVersion"), "ProductVersion": strings.get("ProductVersion"),
            "fixed file version": fixed.get("file"), "fixed product version": fixed.get("product")}
    wanted = {"FileVersion": version, "ProductVersion": version,
              "fixed file version": f"{version}.0", "fixed product version": f"{version}.0"}
    if seen != wanted:
        print(f"FAIL: the version resource says {seen}, expected {wanted}"); ok = False
    else:
        print(f"version resource: {version}")
sys.exit(0 if ok else 1)
