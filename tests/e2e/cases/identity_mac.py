"""Hook of identity_mac.nsi: lists the adapters Wine reports (name and 6-byte address, read at run
time by a helper program), adds a network class subkey for each with NetCfgInstanceId = its name
and Characteristics = 4 (NCF_PHYSICAL), after one subkey that has no values at all; afterwards
the pushed address is compared with the adapters' addresses and with those Linux reports."""
import glob

CLASS_KEY = r"HKLM\SYSTEM\CurrentControlSet\Control\Class\{4D36E972-E325-11CE-BFC1-08002bE10318}"
state = {}


def _wine_adapters(ctx):
    out = ctx.tool("list_adapters")
    adapters = []
    for line in out.splitlines():
        parts = line.split()
        if len(parts) == 2 and len(parts[1]) == 12:
            adapters.append((parts[0], parts[1].lower()))
    return adapters


def _linux_addresses():
    found = set()
    for path in glob.glob("/sys/class/net/*/address"):
        with open(path) as f:
            found.add(f.read().strip().replace(":", "").lower())
    return found


def setup(ctx):
    ctx.reg_delete(CLASS_KEY)
    adapters = _wine_adapters(ctx)
    state["adapters"] = adapters
    ctx.reg_add(CLASS_KEY + r"\0000")
    for i, (name, _) in enumerate(adapters, start=1):
        key = CLASS_KEY + "\\%04d" % i
        ctx.reg_add(key, "NetCfgInstanceId", "REG_SZ", name)
        ctx.reg_add(key, "Characteristics", "REG_DWORD", "4")
    return {}


def check(ctx, values):
    adapters = state.get("adapters", [])
    if not adapters:
        return ["Wine listed no adapter with a 6-byte address"]
    fails = []
    got = values.get("min mac")
    expected = min(addr for _, addr in adapters)
    if got != expected:
        fails.append(f"GetMinMacAddress pushed {got!r}, expected {expected!r} (adapters {adapters})")
    linux = _linux_addresses()
    for name, addr in adapters:
        if addr not in linux:
            fails.append(f"adapter {name} has {addr}, which Linux does not report ({sorted(linux)})")
    return fails


def cleanup(ctx):
    ctx.reg_delete(CLASS_KEY)
