#!/usr/bin/env bash
# check-dist-win32.sh DIR: runs the Windows folder as a user gets it, under
# wine and from inside DIR: gca.exe answers --help, creates an archive of a
# small tree (a Japanese name included), lists, tests and extracts it to the
# same bytes; DUV.uve loads in the test host (duvhost.exe and its core.dll
# from the win32 build, beside a copy of the shipped DUV.uve) and lists the
# archive.
set -euo pipefail
dist=$(cd "${1:?usage: check-dist-win32.sh DIR}" && pwd)
build=$(cd "$(dirname "$0")/../build/win32" && pwd)
export WINEDEBUG=-all
scratch=$(mktemp -d)
trap 'rm -rf "$scratch"' EXIT

for f in gca.exe DUV.uve README.txt; do
  [ -f "$dist/$f" ] || { echo "check-dist-win32: $f missing from $dist" >&2; exit 1; }
done

mkdir -p "$scratch/tree/docs"
printf 'hello from the readme\n' >"$scratch/tree/readme.txt"
head -c 200000 /dev/urandom >"$scratch/tree/docs/data.bin"
printf 'cover\n' >"$scratch/tree/docs/表紙.txt"

cd "$dist"
wine ./gca.exe --help >"$scratch/help.txt"
grep -q "Subcommands:" "$scratch/help.txt"
wine ./gca.exe create -q "$(winepath -w "$scratch/test.gca")" -C "$(winepath -w "$scratch/tree")" readme.txt docs
wine ./gca.exe list "$(winepath -w "$scratch/test.gca")" | tr -d '\r' >"$scratch/list.txt"
grep -qx "docs/表紙.txt" "$scratch/list.txt"
wine ./gca.exe test -q "$(winepath -w "$scratch/test.gca")"
wine ./gca.exe extract -q "$(winepath -w "$scratch/test.gca")" -o "$(winepath -w "$scratch/out")"
diff -r "$scratch/tree" "$scratch/out"

mkdir "$scratch/host"
cp "$dist/DUV.uve" "$build/duvhost.exe" "$build/core.dll" "$scratch/host/"
cd "$scratch/host"
wine ./duvhost.exe list "$(winepath -w "$scratch/test.gca")" | tr -d '\r' >"$scratch/host.txt"
grep -q "readme.txt" "$scratch/host.txt"
echo "check-dist-win32: gca.exe and DUV.uve work from $dist"
