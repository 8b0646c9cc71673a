"""Hook of identity_mac_none.nsi: the prefix holds no network adapter class key during the run."""
CLASS_KEY = r"HKLM\SYSTEM\CurrentControlSet\Control\Class\{4D36E972-E325-11CE-BFC1-08002bE10318}"


def setup(ctx):
    ctx.reg_delete(CLASS_KEY)
    return {}


def cleanup(ctx):
    ctx.reg_delete(CLASS_KEY)
