"""Builds the Python module gca: gca.py, its stubs, and the extension _gca
made by the project's CMake build for the interpreter running this script.

GCA_CMAKE_BUILD_DIR names a CMake build folder to build _gca in (one
configured for this interpreter, such as build/native for the system
python3), instead of build/wheel-<ABI> below the project; GCA_SETUPTOOLS_DIR
the folder of setuptools' own files (build/setuptools below the project).
"""

import os
import shutil
import subprocess
import sys
import sysconfig

from setuptools import Extension, setup
from setuptools.command.build_ext import build_ext
from setuptools.command.build_py import build_py

ROOT = os.path.dirname(os.path.abspath(__file__))
SOURCES = os.path.join(ROOT, "python")


class CMakeExtension(Extension):
    def __init__(self, name):
        super().__init__(name, sources=[])


class CMakeBuild(build_ext):
    def build_extension(self, ext):
        suffix = sysconfig.get_config_var("EXT_SUFFIX")
        folder = os.environ.get("GCA_CMAKE_BUILD_DIR")
        if not folder:
            abi = sysconfig.get_config_var("SOABI") or "py%d%d" % sys.version_info[:2]
            folder = os.path.join(ROOT, "build", "wheel-" + abi)
            if not os.path.exists(os.path.join(folder, "CMakeCache.txt")):
                subprocess.check_call(
                    [
                        "cmake",
                        "-S",
                        ROOT,
                        "-B",
                        folder,
                        "-DCMAKE_BUILD_TYPE=Release",
                        "-DPython_EXECUTABLE=" + sys.executable,
                    ]
                )
        jobs = os.environ.get("JOBS") or str(min(os.cpu_count() or 1, 6))
        subprocess.check_call(["cmake", "--build", folder, "--target", "_gca", "-j", jobs])
        built = os.path.join(folder, "python", "_gca" + suffix)
        if not os.path.exists(built):
            raise RuntimeError("%s was not built for this interpreter (is %s configured for %s?)" % (built, folder, sys.executable))
        target = self.get_ext_fullpath(ext.name)
        os.makedirs(os.path.dirname(target), exist_ok=True)
        shutil.copyfile(built, target)


class BuildWithStubs(build_py):
    # gca.pyi and py.typed beside gca.py, so type checkers find the stubs.
    def run(self):
        super().run()
        for name in ("gca.pyi", "py.typed"):
            self.copy_file(os.path.join(SOURCES, name), os.path.join(self.build_lib, name))


# setuptools' intermediate files stay out of the source folders.
WORK = os.environ.get("GCA_SETUPTOOLS_DIR") or os.path.join(ROOT, "build", "setuptools")
os.makedirs(WORK, exist_ok=True)

setup(
    options={"build": {"build_base": os.path.join(WORK, "build")}, "egg_info": {"egg_base": WORK}},
    package_dir={"": "python"},
    py_modules=["gca"],
    ext_modules=[CMakeExtension("_gca")],
    cmdclass={"build_ext": CMakeBuild, "build_py": BuildWithStubs},
    zip_safe=False,
)
