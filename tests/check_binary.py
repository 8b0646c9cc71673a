#!/usr/bin/env python3
"""Reads the built DLL: it fits its size budget, imports only Windows system DLLs and exports exactly the
export table."""
import os
import re
import subprocess
import sys

objdump, dll, table = sys.argv[1:4]
dump = subprocess.run([objdump, "-p", dll], check=True, capture_output=True, text=True).stdout

system = {"kernel32.dll", "user32.dll", "advapi32.dll", "shell32.dll", "winhttp.dll", "iphlpapi.dll",
          "version.dll", "ole32.dll", "crypt32.dll", "msvcrt.dll", "shlwapi.dll", "gdi32.dll",
          "comctl32.dll", "oleaut32.dll", "psapi.dll", "ws2_32.dll", "rpcrt4.dll", "bcrypt.dll"}
imports = sorted({m.lower() for m in re.findall(r"DLL Name: (\S+)", dump)})
foreign = [m for m in imports if m not in system]

expected = set(re.findall(r"^QUILLET_EXPORT\((\w+),", open(table, encoding="utf-8").read(), re.M))
section = dump.split("[Ordinal/Name Pointer] Table", 1)
exported = set(re.findall(r"\[\s*\d+\]\s+(\S+)", section[1].split("\n\n", 1)[0])) if len(section) > 1 else set()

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
sys.exit(0 if ok else 1)
