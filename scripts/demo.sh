#!/bin/sh
# The plug-in at work: duvhost loads DUV.uve from its build folder, as the
# host application loads it, lists an archive and extracts every member.
#
#   scripts/demo.sh BUILD_DIR [ARCHIVE] [OUT_DIR]
#
# Without ARCHIVE it uses the sample archive host/sample/sample.gca. A
# passphrase reaches duvhost only through the environment variable
# GCA_PASSPHRASE (make demo PASS=... sets it), never on a command line.
# Exit status: duvhost's (0 everything delivered, 1 nothing could be done,
# 3 some members were not delivered or written).
set -u

build=${1:?usage: scripts/demo.sh BUILD_DIR [ARCHIVE] [OUT_DIR]}
archive=${2:-}
out=${3:-demo-out}
[ -n "$archive" ] || archive=host/sample/sample.gca
host="$build/duvhost"

if [ ! -x "$host" ]; then
    echo "demo: $host is missing (make build-native builds it)" >&2
    exit 1
fi
if [ ! -f "$archive" ]; then
    echo "demo: no archive at $archive" >&2
    exit 1
fi

listed=0
"$host" list "$archive" || listed=$?
[ "$listed" -ne 1 ] || exit 1
echo
echo "Extracting into $out/"
extracted=0
"$host" extract --overwrite "$archive" "$out" || extracted=$?
[ "$listed" -ge "$extracted" ] && exit "$listed"
exit "$extracted"
