"""Hook of apps_list.nsi: uninstall entries in the prefix under both roots (with and without
UninstallString, a 0-byte value, an empty string, a DWORD, a deeper key reached through a
backslash), and the texts outside ASCII the installer recorded.

In a 64-bit prefix every key is written in the 64-bit view, where the second root's path is the
32-bit view's key: the first root's entries then exist in the 64-bit view only, and a 32-bit
plug-in under WoW64 must find them as a 64-bit one does."""
import subprocess

UNINSTALL = r"HKLM\Software\Microsoft\Windows\CurrentVersion\Uninstall"
UNINSTALL32 = r"HKLM\Software\Wow6432Node\Microsoft\Windows\CurrentVersion\Uninstall"
PREFIX = "QuilletE2E."
WIDE = "\u00dcn\u00ef\u4e2d\U0001F600"
ENTRIES = [rf"{UNINSTALL}\{PREFIX}{name}"
           for name in ("Alpha", "NoValue", "Shadow", "Zero", "Empty", "Dword", "Parent", WIDE)]
ENTRIES += [rf"{UNINSTALL32}\{PREFIX}{name}" for name in ("Beta", "Shadow")]


made = []  # keys this run created that cleanup removes whole


def _view(ctx):
    """The registry view the hook writes and reads in: the 64-bit one in a 64-bit prefix (a 32-bit
    prefix has one view)."""
    return ["/reg:64"] if (ctx.prefix / "drive_c" / "windows" / "syswow64").is_dir() else []


def _reg_add(ctx, key, name, kind, data=None):
    ctx.wine("reg", "add", key, "/v", name, "/t", kind, *(["/d", data] if data is not None else []), *_view(ctx), "/f")


def setup(ctx):
    cleanup(ctx)
    # A win32 prefix has no Wow6432Node of its own; the one made here goes again afterwards.
    if "REG_" not in ctx.wine("reg", "query", r"HKLM\Software\Wow6432Node", "/s", *_view(ctx), check=False):
        made.append(r"HKLM\Software\Wow6432Node")
    _reg_add(ctx, rf"{UNINSTALL}\{PREFIX}Alpha", "UninstallString", "REG_SZ", r"C:\alpha\uninst.exe")
    _reg_add(ctx, rf"{UNINSTALL}\{PREFIX}NoValue", "DisplayName", "REG_SZ", "No value")
    _reg_add(ctx, rf"{UNINSTALL32}\{PREFIX}Beta", "UninstallString", "REG_SZ", r"C:\beta\uninst.exe")
    # Under the first root without the value: the second root's value is never consulted.
    _reg_add(ctx, rf"{UNINSTALL}\{PREFIX}Shadow", "DisplayName", "REG_SZ", "Shadow")
    _reg_add(ctx, rf"{UNINSTALL32}\{PREFIX}Shadow", "UninstallString", "REG_SZ", r"C:\shadow\uninst.exe")
    _reg_add(ctx, rf"{UNINSTALL}\{PREFIX}Zero", "UninstallString", "REG_BINARY")  # 0 bytes of data
    _reg_add(ctx, rf"{UNINSTALL}\{PREFIX}Empty", "UninstallString", "REG_SZ", "")  # 2 bytes
    _reg_add(ctx, rf"{UNINSTALL}\{PREFIX}Dword", "UninstallString", "REG_DWORD", "1")
    _reg_add(ctx, rf"{UNINSTALL}\{PREFIX}Parent\Child", "UninstallString", "REG_SZ", r"C:\child\uninst.exe")
    # A key name outside ASCII, passed to wine as UTF-8 whatever the caller's locale.
    subprocess.run(["wine", "reg", "add", rf"{UNINSTALL}\{PREFIX}{WIDE}", "/v", "UninstallString", "/t", "REG_SZ",
                    "/d", "x", *_view(ctx), "/f"], env={**ctx.env, "LC_ALL": "C.UTF-8"}, stdin=subprocess.DEVNULL,
                   stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL, timeout=120, check=True)
    query = ctx.wine("reg", "query", rf"{UNINSTALL}\{PREFIX}Zero", "/v", "UninstallString", *_view(ctx), check=False)
    if "REG_BINARY" not in query:
        raise RuntimeError(f"the 0-byte value was not set up: {query!r}")
    return {}


EXPECTED = {
    "name 1": "Caf\u00e9 \U0001F600 \u4e2d",
    "id 1": "\u00e9-102",
    "installed wide": f"{PREFIX}{WIDE}, {PREFIX}Alpha",
    "items first": "\u00e9-102_103",
    "raw after first": "101_\u00e9-102_103_104_105_106",
    "raw after second": "101_\u00e9-102_103_104_105_106_7_9_7_9",
}
# Through the code page (Windows-1252) without best fit; an ANSI installer does not ask.
LOOKALIKE_NAME = "a?b?c?"


def check(ctx, values):
    fails = []
    if not ctx.setup.ansi and values.get("look-alike name") != LOOKALIKE_NAME:
        fails.append(f"look-alike name: got {values.get('look-alike name')!r}, expected {LOOKALIKE_NAME!r}")
    for label, want in EXPECTED.items():
        # An ANSI installer holds these texts in its code page.
        want = ctx.installer_text(want)
        got = values.get(label)
        if got != want:
            fails.append(f"{label}: got {got!r}, expected {want!r}")
    return fails


def cleanup(ctx):
    for key in ENTRIES + made:
        ctx.wine("reg", "delete", key, *_view(ctx), "/f", check=False)
    made.clear()
