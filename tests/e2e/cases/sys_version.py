"""Hook of sys_version.nsi: the installer runs under each Windows version Wine reports (set with
winecfg in this build's prefix; the prefix's own version is put back in cleanup), and the two
exports' texts are compared with what each version reports to an installer. A 64-bit prefix
knows XP only as winxp64 (5.2, the 64-bit XP)."""
CURRENT_VERSION_KEY = r"HKLM\Software\Microsoft\Windows NT\CurrentVersion"
EXPECTED = {
    "win10": ("[10,0,18362]", "10"),
    "win81": ("[6,3,9600]", "8.1"),
    "win7": ("[6,1,7601]", "7"),
    "winxp": ("[5,1,2600]", "XP"),
    "winxp64": ("[5,2,3790]", "XP"),
}
NAME_OF = {"10.0": "win10", "6.3": "win81", "6.1": "win7", "5.1": "winxp", "5.2": "winxp64"}
state = {}


def _prefix_version(ctx):
    out = ctx.reg("query", CURRENT_VERSION_KEY, "/v", "CurrentVersion", check=False)
    for line in out.splitlines():
        parts = line.split()
        if len(parts) == 3 and parts[0] == "CurrentVersion":
            return NAME_OF.get(parts[2], "win7")
    return "win7"


def _judge(version, values):
    os_text, name = EXPECTED[version]
    fails = []
    if values.get("os version") != os_text:
        fails.append(f"{version}: GetOSVersion pushed {values.get('os version')!r}, expected {os_text!r}")
    if values.get("system version") != name:
        fails.append(f"{version}: GetSystemVersion pushed {values.get('system version')!r}, expected {name!r}")
    return fails


def setup(ctx):
    state["restore"] = _prefix_version(ctx)
    ctx.wine("winecfg", "-v", "win10")
    return {}


def check(ctx, values):
    fails = _judge("win10", values)
    folder = ctx.out
    results = folder / "results.txt"
    for version in ("win81", "win7", "winxp64" if ctx.setup.arch == "win64" else "winxp"):
        ctx.wine("winecfg", "-v", version)
        results.unlink(missing_ok=True)
        try:
            ctx.wine(str(folder / "setup.exe"), "/S")
        except RuntimeError as e:
            fails.append(f"{version}: {e}")
        _, written, got = ctx.read_results(results)
        fails += [f"{version}: {f}" for f in written]
        print(f"  {version}: {got}")
        fails += _judge(version, got)
    return fails


def cleanup(ctx):
    ctx.wine("winecfg", "-v", state.get("restore", "win7"), check=False)
