#!/usr/bin/env bash
# dist-win32.sh BUILD DIR: lays out the folder for Windows users, DIR, from
# the win32 build folder BUILD (gca.exe, DUV.uve, README.txt) and DIR.zip
# beside it, then runs it as a user gets it, under wine and from inside DIR:
# gca.exe answers --help, creates an archive of a
# small tree (a Japanese name included), lists, tests and extracts it to the
# same bytes; DUV.uve loads in the test host (duvhost.exe and its core.dll
# from the win32 build, beside a copy of the shipped DUV.uve) and lists the
# archive.
set -euo pipefail
usage="usage: dist-win32.sh BUILD DIR"
build=$(cd "${1:?$usage}" && pwd)
dist=${2:?$usage}
readme=$(cd "$(dirname "$0")" && pwd)/dist-win32-readme.txt
rm -rf "$dist" "$dist.zip"
mkdir -p "$dist"
cp "$build/gca.exe" "$build/DUV.uve" "$dist/"
# Notepad before Windows 10 shows a file of bare LF as one long line: the
# shipped readme has CRLF line ends (the source keeps LF, as every file here).
sed 's/\r*$/\r/' "$readme" >"$dist/README.txt"
dist=$(cd "$dist" && pwd)
(cd "$(dirname "$dist")" && zip -q -r "$dist.zip" "$(basename "$dist")")

export WINEDEBUG=-all
scratch=$(mktemp -d)
trap 'rm -rf "$scratch"' EXIT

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
# Every line of the readme ends in CRLF, none in a bare LF.
if LC_ALL=C grep -q $'[^\r]$\|^$' "$dist/README.txt"; then
    echo "dist-win32: README.txt has a line without CRLF" >&2
    exit 1
fi
echo "dist-win32: gca.exe and DUV.uve work from $dist ($dist.zip)"
