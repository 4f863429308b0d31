#!/usr/bin/env bash
# check-layers.sh [ROOT]: the layers' CMake dependencies and the includes agree
# with each other and with the README's layer table.
#
# The rules, from the CMakeLists and the sources as they are:
# - an include "X/Header.h" (headers are included by folder: src/X, a program's
#   folder X at the root, or tests/X) is of the file's own folder or of a folder
#   whose library its target links, directly or through the libraries it links
#   (target_link_libraries, duv_add_layer, duv_add_test's LIBS, ...): a file
#   may use only what its target is built with. Every folder with a
#   CMakeLists.txt is checked, tests/, bench/ and fuzz/ included (a suite may
#   also include the support headers of any folder of tests/);
# - the table under "## Layout" in README.md lists the layers from the bottom
#   up: a library of one layer links no library of a layer listed after it.
#   A shared library linked (the host's core.dll, which the plug-in module
#   imports) is an import, not a layer;
# - the link graph has no cycle.
set -euo pipefail
export LC_ALL=C
root=${1:-$(dirname "$0")/..}
exec python3 - "$root" <<'EOF'
import os
import re
import sys

root = os.path.abspath(sys.argv[1])
os.chdir(root)
problems = []

def rel(path):
    return os.path.relpath(path, root)

# The layer table: the backquoted folders of each row's first cell.
with open("README.md", encoding="utf-8") as f:
    readme = f.read()
match = re.search(r"^## Layout\n(.*?)(?=^## |\Z)", readme, re.S | re.M)
layers = []
for line in (match.group(1) if match else "").splitlines():
    if line.startswith("| `"):
        for folder in re.findall(r"`([^`]+)`", line.split("|")[1]):
            layers.append(folder.rstrip("/"))
if not layers:
    sys.exit("check-layers: no layer table in README.md")
harnesses = {"tests", "bench", "fuzz"}
rank = {folder: n for n, folder in enumerate(l for l in layers if l not in harnesses)}

# The CMake commands of every CMakeLists.txt outside the build folders.
lists = []
for dirpath, dirnames, filenames in os.walk("."):
    dirnames[:] = sorted(d for d in dirnames if d not in ("build", ".git"))
    if "CMakeLists.txt" in filenames:
        lists.append(os.path.normpath(dirpath))

command = re.compile(r"(\w+)\s*\(((?:[^()]|\([^()]*\))*)\)", re.S)

def commands(path):
    with open(path, encoding="utf-8") as f:
        text = re.sub(r"#[^\n]*", "", f.read())
    for m in command.finditer(text):
        yield m.group(1).lower(), m.group(2).split()

link_keywords = {"PUBLIC", "PRIVATE", "INTERFACE"}
creators = {"add_library", "add_executable", "pybind11_add_module"}

# Functions of our own: what a call creates and links, with ${name} the first
# argument, ${ARGN} the others and ${T_KEY} the values after KEY.
functions = {}
for folder in lists:
    body = None
    for name, args in commands(os.path.join(folder, "CMakeLists.txt")):
        if name == "function":
            body = functions.setdefault(args[0], [])
        elif name == "endfunction":
            body = None
        elif body is not None:
            body.append((name, args))
for cmake in ("cmake",):
    if os.path.isdir(cmake):
        for file in sorted(os.listdir(cmake)):
            if file.endswith(".cmake"):
                body = None
                for name, args in commands(os.path.join(cmake, file)):
                    if name == "function":
                        body = functions.setdefault(args[0], [])
                    elif name == "endfunction":
                        body = None
                    elif body is not None:
                        body.append((name, args))

def expand(args, call):
    keyed = {}
    key = None
    for a in call[1:]:
        if re.fullmatch(r"[A-Z]+", a):
            key = a
            keyed.setdefault(key, [])
        elif key:
            keyed[key].append(a)
    out = []
    for a in args:
        if a == "${ARGN}":
            out += call[1:]
        elif re.fullmatch(r"\$\{T_([A-Z]+)\}", a):
            out += keyed.get(a[4:-1], [])
        else:
            out.append(a.replace("${name}", call[0]))
    return out

targets = {}  # name: {"folder", "kind", "links", "sources"}

def create(name, folder, args):
    kind = args[0] if args and args[0] in ("STATIC", "SHARED", "MODULE", "INTERFACE") else ""
    sources = {os.path.normpath(os.path.join(folder, a.replace("${CMAKE_CURRENT_SOURCE_DIR}/", "")))
               for a in args if re.search(r"\.(cpp|c)$", a) and "$" not in a.replace("${CMAKE_CURRENT_SOURCE_DIR}/", "")}
    t = targets.setdefault(name, {"folder": folder, "kind": kind, "links": set(), "sources": set()})
    t["sources"] |= sources

def run(name, args, folder, links):
    if name in creators and args and "$" not in args[0]:
        create(args[0], folder, args[1:])
    elif name == "target_link_libraries" and args:
        links.append((args[0], [a for a in args[1:] if a not in link_keywords]))
    elif name == "target_sources" and args and args[0] in targets:
        create(args[0], folder, args[1:])
    elif name == "duv_add_layer" and args:
        create(args[0], folder, ["STATIC"])
        links.append((args[0], args[1:]))

links = []
for folder in lists:
    variables = {}  # set(NAME items...) of this file, expanded where a whole argument names one
    for name, args in commands(os.path.join(folder, "CMakeLists.txt")):
        args = [x for a in args for x in (variables.get(a[2:-1], [a]) if re.fullmatch(r"\$\{\w+\}", a) else [a])]
        if name == "set" and args:
            variables[args[0]] = args[1:]
        if name in functions and name != "duv_add_layer":
            for inner, inner_args in functions[name]:
                run(inner, expand(inner_args, args), folder, links)
        else:
            run(name, args, folder, links)
for name, deps in links:
    if name in targets:
        targets[name]["links"] |= {d for d in deps if d in targets}

def reachable(name):
    seen, todo = set(), [name]
    while todo:
        t = todo.pop()
        if t in seen:
            continue
        seen.add(t)
        todo += targets[t]["links"]
    return seen

# No cycle, and no link from a layer to one listed after it.
for name, t in sorted(targets.items()):
    for dep in sorted(t["links"]):
        if name in reachable(dep):
            problems.append(f"{t['folder']}/CMakeLists.txt: {name} and {dep} link each other")
        a, b = t["folder"], targets[dep]["folder"]
        if targets[dep]["kind"] == "SHARED" or a not in rank or b not in rank:
            continue
        if rank[b] > rank[a]:
            problems.append(f"{a}/CMakeLists.txt: {name} links {dep} of {b}, which the README's "
                            "table lists above it")

# The folder of the header an include "X/Header.h" names, from the include
# roots src/, the project root and tests/.
def included_folder(header):
    for base in ("src", ".", "tests", "include"):
        if os.path.isfile(os.path.join(base, header)):
            return os.path.dirname(os.path.normpath(os.path.join(base, header)))
    return None

owner = {}  # a CMakeLists folder: the targets it defines
for name, t in targets.items():
    owner.setdefault(t["folder"], []).append(name)

include = re.compile(r'^\s*#\s*include\s+"([a-z_]+/[^"]+)"', re.M)
for folder in lists:
    mine = owner.get(folder, [])
    if not mine:
        continue
    for dirpath, dirnames, filenames in os.walk(folder):
        if dirpath != folder and "CMakeLists.txt" in filenames:
            dirnames[:] = []
            continue
        for file in sorted(filenames):
            if not re.search(r"\.(cpp|h|c)$", file):
                continue
            path = os.path.normpath(os.path.join(dirpath, file))
            users = [n for n in mine if path in targets[n]["sources"]] or mine
            allowed = {folder}
            if path.startswith("tests/"):
                # The suites share their support (temporary folders, the
                # program runner, archive tables) whatever their folder.
                allowed |= {f for f in lists if f.startswith("tests/")}
            elif path.startswith("fuzz/"):
                # The fuzz seeds are made from the suites' table of writer
                # variants.
                allowed.add("tests/support")
            for n in users:
                allowed |= {targets[r]["folder"] for r in reachable(n)}
            with open(path, encoding="utf-8", errors="replace") as f:
                text = f.read()
            for m in include.finditer(text):
                line = text.count("\n", 0, m.start()) + 1
                used = included_folder(m.group(1))
                if used is not None and used.startswith("include/"):
                    continue  # the public C headers: no dependency of their own
                if used is None:
                    problems.append(f'{path}:{line}: includes "{m.group(1)}", which is no header here')
                elif used not in allowed:
                    problems.append(f'{path}:{line}: includes "{m.group(1)}", but '
                                    f'{" / ".join(sorted(users))} links no library of {used}')

for p in problems:
    print(p, file=sys.stderr)
sys.exit(1 if problems else 0)
EOF
