#!/bin/sh
# package_test.sh BUILD SOURCE PYTHON: builds the module's wheel with PYTHON's
# standard tools (python3 -m build --no-isolation, from pyproject.toml, the
# extension made in the CMake build folder BUILD), installs it into a clean
# virtual environment and runs the Python suite against the installed copy,
# from a folder where nothing else named gca can be imported.
set -eu
unset PYTHONPATH
build=$1
source=$2
python=$3
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT INT TERM
"$python" -m venv --system-site-packages "$work/venv"
venv="$work/venv/bin/python"
if ! GCA_CMAKE_BUILD_DIR="$build" GCA_SETUPTOOLS_DIR="$work/setuptools" \
    "$venv" -m build --wheel --no-isolation --outdir "$work/dist" "$source" >"$work/build.log" 2>&1; then
    cat "$work/build.log"
    exit 1
fi
"$venv" -m pip install --quiet --no-index --no-deps "$work"/dist/gca-*.whl
cd "$work"
"$venv" - "$work/venv" <<'PY'
import os, sys
import gca, _gca
folder = os.path.dirname(gca.__file__)
assert folder.startswith(sys.argv[1]), "gca imported from %s, not the environment" % folder
assert os.path.dirname(_gca.__file__) == folder
for name in ("gca.pyi", "py.typed"):
    assert os.path.exists(os.path.join(folder, name)), name + " is not installed"
PY
GCA_TOOL="$build/gca" GCA_EXPORT_HOSTILE="$build/export_hostile_fixtures" PYTHONDONTWRITEBYTECODE=1 \
    "$venv" -m pytest -q -p no:cacheprovider "$source/python/tests"
