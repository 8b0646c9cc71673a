"""Hook of sys_rtf.nsi: a display for the rich-edit control, and the RTF files it loads (one
with CR LF line ends, one with a byte 0x1A in the middle)."""
NEEDS_DISPLAY = True


def setup(ctx):
    folder = ctx.work / "cases" / ctx.case
    plain = folder / "plain.rtf"
    plain.write_bytes(b"{\\rtf1\\ansi\\deff0\r\n{\\fonttbl{\\f0 Arial;}}\r\nQuillet license text,\r\n second line}\r\n")
    cut = folder / "cut.rtf"
    cut.write_bytes(b"{\\rtf1\\ansi Before\x1a After\\par More}\r\n")
    return {"RTF_PLAIN": ctx.winpath(plain), "RTF_CUT": ctx.winpath(cut),
            "RTF_MISSING": ctx.winpath(folder / "missing.rtf")}
