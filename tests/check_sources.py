#!/usr/bin/env python3
"""Source rules: Windows headers, wchar_t and L"" literals stay in the real layer and the DLL."""
import pathlib
import re
import sys

root = pathlib.Path(sys.argv[1] if len(sys.argv) > 1 else ".")
allowed = ("src/platform/win32/", "src/dll/")
header = re.compile(r'#\s*include\s*[<"](windows|winhttp|winsock2|winreg|iphlpapi|tlhelp32|shlobj|wincrypt|winsvc|richedit)\.h[>"]', re.I)
wide = re.compile(r'\bwchar_t\b|(?<![A-Za-z0-9_])L"')
bad = []
for path in sorted((root / "src").rglob("*")):
    if path.suffix not in (".h", ".cpp", ".def"):
        continue
    rel = path.relative_to(root).as_posix()
    if rel.startswith(allowed):
        continue
    for no, line in enumerate(path.read_text(encoding="utf-8").splitlines(), 1):
        if header.search(line) or wide.search(line):
            bad.append(f"{rel}:{no}: {line.strip()}")
if bad:
    print("Windows-only code outside src/platform/win32 and src/dll:")
    print("\n".join(bad))
    sys.exit(1)
print("source rules hold")
