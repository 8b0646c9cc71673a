#!/usr/bin/env python3
"""Source rules: Windows headers, wchar_t and L"" literals stay in the real layer and the DLL, and the
platform layer includes nothing of the frame above it, and the report format (which the collector builds
natively) includes only itself and the byte codecs."""
import pathlib
import re
import sys

ALLOWED = ("src/platform/win32/", "src/dll/")
PLATFORM = "src/platform/"
REAL_LAYER = "platform/win32/"  # as the real layer's headers are included
FORMAT = "src/report_format/"
FORMAT_INCLUDES = ("report_format/", "frame/codec.h")
SOURCE_SUFFIXES = (".h", ".cpp", ".def")

# Headers of the Windows SDK and the Windows C runtime that the real layer may need one day. Whatever the
# real layer already includes is added to these, so a header it starts using is refused elsewhere at once.
SDK_HEADERS = {
    "accctrl.h", "aclapi.h", "bcrypt.h", "cfgmgr32.h", "combaseapi.h", "commctrl.h", "commdlg.h", "conio.h",
    "dbghelp.h", "direct.h", "dwmapi.h", "errhandlingapi.h", "fileapi.h", "handleapi.h", "io.h",
    "iphlpapi.h", "iptypes.h", "knownfolders.h", "libloaderapi.h", "lm.h", "memoryapi.h", "mmsystem.h",
    "ncrypt.h", "netioapi.h", "ntsecapi.h", "ntstatus.h", "objbase.h", "objidl.h", "ole2.h", "oleauto.h",
    "process.h", "processthreadsapi.h", "propidl.h", "psapi.h", "richedit.h", "rpc.h", "sddl.h",
    "securitybaseapi.h", "setupapi.h", "shellapi.h", "shlobj.h", "shlwapi.h", "shobjidl.h", "shtypes.h",
    "synchapi.h", "sysinfoapi.h", "tchar.h", "tlhelp32.h", "unknwn.h", "userenv.h", "uxtheme.h",
    "versionhelpers.h", "wbemidl.h", "winbase.h", "wincrypt.h", "windef.h", "windows.h", "winerror.h",
    "wingdi.h", "winhttp.h", "wininet.h", "winioctl.h", "winnls.h", "winnt.h", "winreg.h", "winsock.h",
    "winsock2.h", "winsvc.h", "winternl.h", "winuser.h", "winver.h", "ws2tcpip.h", "wtsapi32.h",
    "wtypes.h",
}
# Portable headers that a real-layer file may include too; they say nothing about Windows.
PORTABLE_HEADERS = {
    "assert.h", "ctype.h", "errno.h", "float.h", "inttypes.h", "limits.h", "locale.h", "math.h",
    "setjmp.h", "signal.h", "stdarg.h", "stdbool.h", "stddef.h", "stdint.h", "stdio.h", "stdlib.h",
    "string.h", "time.h", "uchar.h", "wchar.h", "wctype.h", "zlib.h",
}

# Any other <win....h> is a Windows header too.
WIN_PREFIXED = re.compile(r"win\w*\.h$")
INCLUDE = re.compile(r'^\s*#\s*include\s*([<"])([^>"]+)[>"]')
WIDE = re.compile(r'\bwchar_t\b|(?<![A-Za-z0-9_])L"')


def sources(root):
    for path in sorted((root / "src").rglob("*")):
        if path.is_file() and path.suffix in SOURCE_SUFFIXES:
            yield path.relative_to(root).as_posix(), path.read_text(encoding="utf-8").splitlines()


def windows_headers(root):
    """The SDK list and every bracketed .h header the real layer and the DLL include, lower-cased."""
    found = set(SDK_HEADERS)
    for rel, lines in sources(root):
        if not rel.startswith(ALLOWED):
            continue
        for line in lines:
            m = INCLUDE.match(line)
            if m and m.group(1) == "<" and m.group(2).lower().endswith(".h") and "/" not in m.group(2):
                found.add(m.group(2).lower())
    return found - PORTABLE_HEADERS


def problems(root):
    root = pathlib.Path(root)
    forbidden = windows_headers(root)
    bad = []
    for rel, lines in sources(root):
        for no, line in enumerate(lines, 1):
            m = INCLUDE.match(line)
            name = m.group(2).lower() if m else ""
            if rel.startswith(PLATFORM) and name.startswith("frame/"):
                bad.append(f"{rel}:{no}: {line.strip()} (the platform layer includes the frame)")
            if rel.startswith(FORMAT) and m and m.group(1) == '"' and not name.startswith(FORMAT_INCLUDES):
                bad.append(f"{rel}:{no}: {line.strip()} (the report format stands apart from the library)")
            if rel.startswith(ALLOWED):
                continue
            bracketed = m is not None and m.group(1) == "<"
            # A real-layer header brings <windows.h> along with it.
            windows = name in forbidden or (bracketed and WIN_PREFIXED.match(name)) or name.startswith(REAL_LAYER)
            if windows or WIDE.search(line):
                bad.append(f"{rel}:{no}: {line.strip()}")
    return bad


def run(find, heading, fine):
    """The exit code of a check: `find` lists the problems of the tree named on the command line."""
    bad = find(sys.argv[1] if len(sys.argv) > 1 else ".")
    print("\n".join([heading] + bad) if bad else fine)
    return 1 if bad else 0


if __name__ == "__main__":
    sys.exit(run(problems, "Windows-only code outside src/platform/win32 and src/dll:", "source rules hold"))
