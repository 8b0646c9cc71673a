"""Hook of release_version.nsi: the version the installer must read, from the CMake project."""
import pathlib
import re

PROJECT = pathlib.Path(__file__).resolve().parents[3] / "CMakeLists.txt"


def setup(ctx):
    version = re.search(r"project\(Quillet VERSION (\d+\.\d+\.\d+)", PROJECT.read_text()).group(1)
    return {"VERSION": version}
