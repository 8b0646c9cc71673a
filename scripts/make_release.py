#!/usr/bin/env python3
"""Makes the release archive Quillet-<version>.zip from a laid-out dist/ folder, with a
SHA256SUMS file beside it. The archive holds the NSIS layout at its root (Plugins/<target>/,
Include/, Docs/Quillet/, Examples/Quillet/), to be unpacked into an NSIS folder.

  make_release.py --dist DIR --out DIR --target T [--target T ...]

Every named target's plug-in must be there, and the shared parts must equal the sources they
were copied from (a dist/ folder left over from an older build is refused, never packed). The
archive is the same, byte for byte, for the same files: entries in name order, one fixed time.
"""
import argparse
import hashlib
import pathlib
import re
import sys
import zipfile

sys.dont_write_bytecode = True  # nothing written into the source tree
import user_reference  # noqa: E402

ROOT = pathlib.Path(__file__).resolve().parent.parent
STAMP = (2026, 1, 1, 0, 0, 0)


def shared_files():
    """Archive name -> (what it is made from, its bytes), for the parts every target shares."""
    files = {name: (path.relative_to(ROOT), path.read_bytes()) for name, path in (
        ("Include/Quillet.nsh", ROOT / "include" / "Quillet.nsh"),
        ("Docs/Quillet/CHANGELOG.md", ROOT / "CHANGELOG.md"),
        ("Docs/Quillet/LICENSE.txt", ROOT / "LICENSE"))}
    reference, problems = user_reference.user_text((ROOT / "README.md").read_text(encoding="utf-8"))
    if problems:
        raise SystemExit("README.md: " + "; ".join(problems))
    files["Docs/Quillet/Quillet.md"] = ("README.md without its developer parts", reference.encode("utf-8"))
    for path in sorted((ROOT / "docs").rglob("*")):
        if path.is_file():
            files[f"Docs/Quillet/docs/{path.relative_to(ROOT / 'docs').as_posix()}"] = (path.relative_to(ROOT),
                                                                                        path.read_bytes())
    for path in sorted((ROOT / "examples").glob("*")):
        if path.is_file():
            files[f"Examples/Quillet/{path.name}"] = (path.relative_to(ROOT), path.read_bytes())
    return files


def main():
    p = argparse.ArgumentParser()
    p.add_argument("--dist", type=pathlib.Path, required=True)
    p.add_argument("--out", type=pathlib.Path, required=True)
    p.add_argument("--target", action="append", required=True)
    a = p.parse_args()

    version = re.search(r"project\(Quillet VERSION (\d+\.\d+\.\d+)", (ROOT / "CMakeLists.txt").read_text()).group(1)
    entries, fails = {}, []
    for target in a.target:
        dll = a.dist / "Plugins" / target / "Quillet.dll"
        if dll.is_file():
            entries[f"Plugins/{target}/Quillet.dll"] = dll.read_bytes()
        else:
            fails.append(f"no plug-in for {target} ({dll})")
    for name, (source, content) in shared_files().items():
        laid = a.dist / name
        if not laid.is_file():
            fails.append(f"{name} is missing from {a.dist}")
        elif laid.read_bytes() != content:
            fails.append(f"{name} differs from {source}: build again to lay out dist/")
        else:
            entries[name] = laid.read_bytes()
    if fails:
        for f in fails:
            print("FAIL:", f)
        return 1

    a.out.mkdir(parents=True, exist_ok=True)
    archive = a.out / f"Quillet-{version}.zip"
    with zipfile.ZipFile(archive, "w", zipfile.ZIP_DEFLATED, compresslevel=9) as z:
        for name in sorted(entries):
            info = zipfile.ZipInfo(name, STAMP)
            info.compress_type = zipfile.ZIP_DEFLATED
            info.external_attr = 0o644 << 16
            z.writestr(info, entries[name])
    digest = hashlib.sha256(archive.read_bytes()).hexdigest()
    (a.out / "SHA256SUMS").write_text(f"{digest}  {archive.name}\n")
    print(f"{archive}: {archive.stat().st_size} bytes, {len(entries)} files, targets {', '.join(a.target)}")
    print(f"sha256 {digest}")
    return 0


if __name__ == "__main__":
    sys.exit(main())
