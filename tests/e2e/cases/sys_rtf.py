"""Hook of sys_rtf.nsi: a display for the rich-edit control, and the RTF files it loads (one
with CR LF line ends, one with a byte 0x1A in the middle, one the installer holds open for writing,
one of 40 MiB)."""
NEEDS_DISPLAY = True
COST = 10
HEAVY = True  # the control holding the 40 MiB file's first 16 MiB takes the installer to 1.3 GB


def setup(ctx):
    folder = ctx.out
    plain = folder / "plain.rtf"
    plain.write_bytes(b"{\\rtf1\\ansi\\deff0\r\n{\\fonttbl{\\f0 Arial;}}\r\nQuillet license text,\r\n second line}\r\n")
    cut = folder / "cut.rtf"
    cut.write_bytes(b"{\\rtf1\\ansi Before\x1a After\\par More}\r\n")
    held = folder / "held.rtf"
    held.write_bytes(b"{\\rtf1\\ansi Held open for writing}\r\n")
    # 40 MiB: the first 16 MiB are streamed in, so the control ends on the line below 16 MiB.
    big = folder / "big.rtf"
    with open(big, "wb") as out:
        out.write(b"{\\rtf1\\ansi ")
        line = b"0123456789abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMNOPQRSTUVWXYZ0123456789abcdefghijklmnopqrstu\\par\r\n"
        out.write(line * (40 * 1024 * 1024 // len(line)))
        out.write(b"The end}\r\n")
    return {"RTF_PLAIN": ctx.winpath(plain), "RTF_CUT": ctx.winpath(cut), "RTF_HELD": ctx.winpath(held),
            "RTF_BIG": ctx.winpath(big),
            "RTF_MISSING": ctx.winpath(folder / "missing.rtf")}


def check(ctx, values):
    # The control holds the text of the first 16 MiB: less than that (the RTF words and CR LF
    # pairs go), but far more than any part short of it.
    got = values.get("LoadRTF 40 MiB: control length", "")
    if not got.isdigit() or not 15 * 1024 * 1024 < int(got) < 16 * 1024 * 1024:
        return [f"LoadRTF 40 MiB: the control holds {got!r} characters, expected the text of the first 16 MiB"]
    return []
