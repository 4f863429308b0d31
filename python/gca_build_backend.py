"""The build backend of the gca package (pyproject.toml): setuptools' own,
which, for an interpreter that has setuptools but not the wheel package
(a Python built from source, say), takes the system's pure-Python wheel
package (Debian's python3-wheel) from the system's module folder, so any
Python 3.9+ with its headers builds the package offline.  The system's
folder goes last on the path: the interpreter's own packages come first."""

import importlib.util
import os
import sys

_SYSTEM_MODULES = "/usr/lib/python3/dist-packages"

if importlib.util.find_spec("wheel") is None and os.path.isdir(os.path.join(_SYSTEM_MODULES, "wheel")):
    sys.path.append(_SYSTEM_MODULES)

from setuptools.build_meta import *  # noqa: E402,F401,F403
