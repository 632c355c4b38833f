"""Builds a platform wheel when a copy of the library sits inside the package.

`pip wheel` of this folder as it is gives a pure wheel, which finds the library
on the system. scripts/build-python-wheel.sh first copies a self-contained
library (a ZORVANE_BUNDLED_DEPS build) into zorvane/; the wheel then carries it
and is tagged for this platform only. The library is called through ctypes,
so the wheel fits every Python 3 of that platform.
"""

import pathlib

from setuptools import setup

PACKAGE = pathlib.Path(__file__).resolve().parent / "zorvane"
LIBRARIES = ["libzorvane.so.0", "libzorvane.dylib", "zorvane.dll"]
bundled = [name for name in LIBRARIES if (PACKAGE / name).is_file()]

commands = {}
if bundled:
    from wheel.bdist_wheel import bdist_wheel

    class PlatformWheel(bdist_wheel):  # type: ignore[misc]
        def finalize_options(self) -> None:
            super().finalize_options()
            self.root_is_pure = False

        def get_tag(self):  # type: ignore[no-untyped-def]
            _, _, platform = super().get_tag()
            return "py3", "none", platform

    commands["bdist_wheel"] = PlatformWheel

setup(cmdclass=commands, package_data={"zorvane": ["py.typed"] + bundled})
