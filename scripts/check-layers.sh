#!/usr/bin/env bash
# check-layers.sh [ROOT]: the README's layer table is the rule; this enforces it.
#
# The table under "## Layout" lists the layers from the bottom up. A source
# file in a layer's folder may include headers of its own layer and of the
# layers listed before it, never of one listed after it (headers are included
# by folder, "archive/GcaArchive.h", so the folder names the layer). Rows for
# tests/, bench/ and fuzz/ are harnesses that may use every layer.
set -euo pipefail
export LC_ALL=C
root=${1:-$(dirname "$0")/..}
cd "$root"

mapfile -t folders < <(sed -n '/^## Layout/,/^## /p' README.md |
    sed -n 's/^| `\([^`]*\)`.*/\1/p' | sed 's#/$##')
[[ ${#folders[@]} -gt 0 ]] || { echo "check-layers: no layer table in README.md" >&2; exit 2; }

declare -A rank
n=0
for folder in "${folders[@]}"; do
    case $folder in tests | bench | fuzz) continue ;; esac
    rank[${folder##*/}]=$n
    n=$((n + 1))
done

status=0
for folder in "${folders[@]}"; do
    layer=${folder##*/}
    [[ -n ${rank[$layer]:-} && -d $folder ]] || continue
    while IFS=: read -r file line used; do
        if [[ -z ${rank[$used]:-} ]]; then
            echo "$file:$line: includes \"$used/...\", which is no layer of the README's table" >&2
            status=1
        elif ((rank[$used] > rank[$layer])); then
            echo "$file:$line: layer $layer includes $used, which the README's table lists above it" >&2
            status=1
        fi
    done < <(grep -rnoE --include='*.cpp' --include='*.h' --include='*.c' \
                 '^#include "[a-z_]+/' "$folder" | sed -E 's/#include "([a-z_]+)\/$/\1/')
done
exit $status
