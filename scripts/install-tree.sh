#!/bin/sh
# install-tree.sh install|uninstall BUILD PREFIX: make install and make
# uninstall for the CMake build folder BUILD (DESTDIR from the environment
# stages the tree elsewhere). install records the files it wrote
# (BUILD/installed-files.txt) and the folders it had to make for them
# (BUILD/installed-folders.txt); uninstall removes those files, then those
# folders where they are empty, deepest first, so a folder that held
# something else before, or holds something now, stays. INSTALL_RECORDS
# names another folder for the two records.
set -eu
action=$1
build=$2
prefix=$3
destdir=${DESTDIR:-}
records=${INSTALL_RECORDS:-$build}
files=$records/installed-files.txt
folders=$records/installed-folders.txt

case $action in
install)
    # Which folders the installation needs that are missing: learned from
    # a staged copy of it, before anything is written.
    stage=$(mktemp -d)
    trap 'rm -rf "$stage"' EXIT INT TERM
    DESTDIR=$stage cmake --install "$build" --prefix "$prefix" >/dev/null
    : >"$folders.new"
    (cd "$stage" && find . ! -type d) | sed 's|^\.||' | while IFS= read -r f; do
        dir=$(dirname -- "$destdir$f")
        while [ ! -e "$dir" ] && [ "$dir" != / ] && [ "$dir" != . ]; do
            echo "$dir"
            dir=$(dirname -- "$dir")
        done
    done | sort -u >"$folders.new"
    # Folders recorded by an earlier install stay recorded.
    if [ -f "$folders" ]; then sort -u "$folders" "$folders.new" -o "$folders.new"; fi
    mv "$folders.new" "$folders"
    DESTDIR=$destdir cmake --install "$build" --prefix "$prefix"
    sed "s|^|$destdir|" "$build/install_manifest.txt" >"$files"
    ;;
uninstall)
    test -f "$files" || { echo "nothing installed from $build" >&2; exit 1; }
    while IFS= read -r f || [ -n "$f" ]; do rm -f -- "$f" && echo "removed $f"; done <"$files"
    if [ -f "$folders" ]; then
        # Deepest first: a folder's children go before it.
        awk '{ print gsub("/", "/") "\t" $0 }' "$folders" | sort -rn | cut -f2- |
            while IFS= read -r d; do
                rmdir -- "$d" 2>/dev/null && echo "removed $d/" || true
            done
    fi
    rm -f "$files" "$folders"
    ;;
*)
    echo "usage: install-tree.sh install|uninstall BUILD PREFIX" >&2
    exit 2
    ;;
esac
