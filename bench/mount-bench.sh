#!/usr/bin/env bash
# The mount's figures: gca mount read sequentially beside gca extract, random
# 4 KiB reads (blocks decoded per read, latency), 32 concurrent readers
# (peak resident memory of the mount against its cache bound), a mount of
# 100,000 members (mount time, find over the tree), and grep -r over a mount
# of /usr/include beside gca test of its archive.
#
#   bench/mount-bench.sh [BUILD] [OUT]   (defaults build/native, build/bench)
#
# Needs /dev/fuse and fusermount3; writes OUT/mount.md (also printed) and the
# rows of the targets it answers to in OUT/targets-mount.tsv (target, figure,
# met).
# Environment: RUNS (default 5), MEMBER_MIB (default 64), CORPUS (default
# build/corpus: its files make the member; /usr/share when it is absent),
# MANY (members of the large tree, default 100000).
set -euo pipefail

ROOT=$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)
cd "$ROOT"
BUILD=$(realpath "${1:-build/native}")
OUT=$(realpath -m "${2:-build/bench}")
RUNS=${RUNS:-5}
MEMBER_MIB=${MEMBER_MIB:-64}
CORPUS=$(realpath -m "${CORPUS:-build/corpus}")
MANY=${MANY:-100000}
GCA=$BUILD/gca
READS=$ROOT/bench/mount_reads.py
CACHE_MIB=64

log() { printf '[mount-bench] %s\n' "$*" >&2; }
calc() { awk "BEGIN { printf \"%.${2:-2}f\", $1 }"; }
median() { sort -g | awk '{ v[NR] = $1 } END { print (NR % 2) ? v[(NR + 1) / 2] : (v[NR / 2] + v[NR / 2 + 1]) / 2 }'; }
verdict() { awk -v v="$1" -v t="$2" 'BEGIN { if (v >= t) print "yes"; else printf "NO (%.0f%% short)\n", (1 - v / t) * 100 }'; }
verdict_below() { awk -v v="$1" -v t="$2" 'BEGIN { if (v < t) print "yes"; else printf "NO (%.0f%% over)\n", (v / t - 1) * 100 }'; }
json() { python3 -c "import json,sys; print(json.loads(sys.argv[1])[sys.argv[2]])" "$1" "$2"; }

[[ -c /dev/fuse ]] || { echo "mount-bench.sh: no /dev/fuse" >&2; exit 2; }
[[ -x $GCA ]] || { echo "mount-bench.sh: $GCA is missing" >&2; exit 2; }
mkdir -p "$OUT"
BASE=$OUT
[[ -d /dev/shm && -w /dev/shm ]] && BASE=/dev/shm
WORK=$(mktemp -d "$BASE/duv-mount-bench.XXXXXX")
MNT=$WORK/mnt
mkdir -p "$MNT" "$WORK/src"
MOUNT_PID=
cleanup() {
    mountpoint -q "$MNT" && { fusermount3 -u "$MNT" || fusermount3 -uz "$MNT"; }
    [[ -n $MOUNT_PID ]] && wait "$MOUNT_PID" 2>/dev/null
    rm -rf "$WORK"
}
trap cleanup EXIT

wait_mounted() {
    for _ in $(seq 500); do mountpoint -q "$MNT" && return 0; sleep 0.01; done
    echo "mount-bench.sh: the mount did not appear" >&2
    cat "$WORK/mount.err" >&2
    exit 1
}
# Seconds a command takes (wall clock).
seconds() {
    local start=$EPOCHREALTIME
    "$@"
    calc "$EPOCHREALTIME - $start" 4
}
read_all() { cat "$@" >/dev/null; }
# A foreground mount in the background: MOUNT_PID is the mount process.
mount_fg() {
    "$GCA" mount "$@" "$MNT" -f 2>>"$WORK/mount.err" &
    MOUNT_PID=$!
    wait_mounted
}
unmount_fg() {
    fusermount3 -u "$MNT"
    wait "$MOUNT_PID"
    MOUNT_PID=
}

# --- The member: real files (the corpus, else /usr/share) up to MEMBER_MIB.
BYTES=$((MEMBER_MIB << 20))
if [[ -d $CORPUS ]]; then FROM=$CORPUS; else FROM=/usr/share; fi
find "$FROM" -type f -size -8M -print0 2>/dev/null | sort -z |
    { xargs -0 cat 2>/dev/null || true; } | head -c "$BYTES" >"$WORK/src/member.bin" || true
while (($(stat -c %s "$WORK/src/member.bin") < BYTES)); do
    # head stops reading at BYTES; the cat it cuts off is no failure.
    { cat "$WORK/src/member.bin" "$WORK/src/member.bin" || true; } | head -c "$BYTES" >"$WORK/src/twice"
    mv "$WORK/src/twice" "$WORK/src/member.bin"
done
log "member of $MEMBER_MIB MiB from $FROM"
"$GCA" create -q -C "$WORK/src" "$WORK/big.gca" member.bin
BLOCKS=$(( (BYTES + (1 << 20) - 1) >> 20 ))

# --- Sequential: cat of the mounted member beside gca extract --stdout of
# it, both to /dev/null; every round mounts afresh, so neither the kernel's
# page cache nor ours helps.
extract_stdout() { "$GCA" extract -q --stdout "$1" >/dev/null; }
declare -a T_EXTRACT T_CAT
for ((r = 1; r <= RUNS; r++)); do
    T_EXTRACT+=("$(seconds extract_stdout "$WORK/big.gca")")
    "$GCA" mount "$WORK/big.gca" "$MNT"
    T_CAT+=("$(seconds read_all "$MNT/member.bin")")
    if ((r == 1)); then cmp -s "$MNT/member.bin" "$WORK/src/member.bin" || { echo "mount-bench.sh: the mounted member differs" >&2; exit 1; }; fi
    fusermount3 -u "$MNT"
done
EXTRACT=$(printf '%s\n' "${T_EXTRACT[@]}" | median)
CAT=$(printf '%s\n' "${T_CAT[@]}" | median)
RATIO=$(calc "$EXTRACT / $CAT" 2)
log "extract ${EXTRACT}s, cat ${CAT}s"

# --- Random 4 KiB reads on a fresh mount, and the peak memory afterwards.
mount_fg "$WORK/big.gca"
RANDOM_JSON=$(python3 "$READS" random "$MNT/member.bin" "$MNT" 300)
unmount_fg
BLOCK_MS=$(calc "$EXTRACT / $BLOCKS * 1000" 2)

# --- 32 readers at random offsets, compared with the source; then the whole
# member read twice on the same mount. Peak RSS of the mount process each time.
mount_fg "$WORK/big.gca" -o "cache=${CACHE_MIB}M"
LOAD_JSON=$(python3 "$READS" load "$MNT/member.bin" "$WORK/src/member.bin" 4 32 "$MOUNT_PID")
read_all "$MNT/member.bin" "$MNT/member.bin"
SEQ_RSS=$(awk '/VmHWM/ { print $2 }' "/proc/$MOUNT_PID/status")
STATS=$(getfattr --only-values -n user.gca.stats "$MNT" 2>/dev/null ||
        python3 -c "import os,sys; print(os.getxattr(sys.argv[1], 'user.gca.stats').decode())" "$MNT")
unmount_fg
LIMIT_KIB=$(((CACHE_MIB + 32) << 10))
LOAD_RSS=$(json "$LOAD_JSON" peak_rss_kib)

# --- 100,000 members in 100 folders: mount time and find over the tree.
log "archive of $MANY members"
python3 - "$WORK/many" "$MANY" <<'PY'
import os, sys
root, count = sys.argv[1], int(sys.argv[2])
for i in range(count):
    folder = os.path.join(root, "d%03d" % (i % 100))
    if i < 100:
        os.makedirs(folder)
    with open(os.path.join(folder, "f%06d.txt" % i), "w") as f:
        f.write("member %d\n" % i)
PY
"$GCA" create -q -C "$WORK/many" "$WORK/many.gca" .
rm -rf "$WORK/many"
declare -a T_MOUNT T_FIND
for ((r = 1; r <= RUNS; r++)); do
    T_MOUNT+=("$(seconds "$GCA" mount "$WORK/many.gca" "$MNT")")
    T_FIND+=("$(seconds bash -c "find '$MNT' -type f | wc -l >'$WORK/count'")")
    fusermount3 -u "$MNT"
done
FOUND=$(cat "$WORK/count")
MOUNT_S=$(printf '%s\n' "${T_MOUNT[@]}" | median)
FIND_S=$(printf '%s\n' "${T_FIND[@]}" | median)

# --- A tree walk: grep -r over a fresh mount of /usr/include beside gca test
# of the same archive, in turn.
log "grep -r over /usr/include"
"$GCA" create -q -C /usr "$WORK/include.gca" include
INCLUDE_MEMBERS=$("$GCA" list -q "$WORK/include.gca" | wc -l)
grep_all() { grep -r -q -e 'no line holds this text, so grep reads every file' "$MNT" || true; }
declare -a T_GREP T_TEST
for ((r = 1; r <= RUNS; r++)); do
    T_TEST+=("$(seconds "$GCA" test -q "$WORK/include.gca")")
    "$GCA" mount "$WORK/include.gca" "$MNT"
    T_GREP+=("$(seconds grep_all)")
    fusermount3 -u "$MNT"
done
GREP_S=$(printf '%s\n' "${T_GREP[@]}" | median)
TEST_S=$(printf '%s\n' "${T_TEST[@]}" | median)
GREP_RATIO=$(calc "$GREP_S / $TEST_S" 2)

REPORT=$OUT/mount.md
{
    echo "## gca mount"
    echo
    echo "A coded member of $MEMBER_MIB MiB ($BLOCKS blocks of 1 MiB) from $FROM; medians of" \
        "$RUNS runs, each on a fresh mount; load $(cut -d' ' -f1-3 /proc/loadavg)."
    echo
    echo "| figure | value | target | met |"
    echo "| --- | ---: | ---: | --- |"
    echo "| cat of the mounted member, s | $CAT | | |"
    echo "| gca extract --stdout of it, s | $EXTRACT | | |"
    echo "| cat speed / extract speed | $RATIO | 0.80 | $(verdict "$RATIO" 0.8) |"
    echo "| random 4 KiB reads: most blocks decoded by one read | $(json "$RANDOM_JSON" max_decodes_per_read) | 1 | $(verdict_below "$(json "$RANDOM_JSON" max_decodes_per_read)" 2) |"
    echo "| random 4 KiB reads: median latency, ms (all / needing a decode) | $(calc "$(json "$RANDOM_JSON" median_latency_ms)" 3) / $(calc "$(json "$RANDOM_JSON" median_cold_latency_ms)" 2) | | |"
    echo "| one whole-block decode (extract time / blocks), ms | $BLOCK_MS | | |"
    echo "| 32 readers, 4 s: reads, mismatches, errors | $(json "$LOAD_JSON" reads), $(json "$LOAD_JSON" mismatches), $(json "$LOAD_JSON" errors) | 0 mismatches | $( [[ $(json "$LOAD_JSON" mismatches) == 0 && $(json "$LOAD_JSON" errors) == 0 ]] && echo yes || echo NO) |"
    echo "| mount peak RSS after 32 readers, MiB | $(calc "$LOAD_RSS / 1024" 1) | < $((CACHE_MIB + 32)) | $(verdict_below "$LOAD_RSS" "$LIMIT_KIB") |"
    echo "| mount peak RSS after two sequential reads too, MiB | $(calc "$SEQ_RSS / 1024" 1) | < $((CACHE_MIB + 32)) | $(verdict_below "$SEQ_RSS" "$LIMIT_KIB") |"
    echo "| mounting $MANY members, s | $MOUNT_S | < 1 | $(verdict_below "$MOUNT_S" 1) |"
    echo "| find -type f over them ($FOUND found), s | $FIND_S | < 1 | $(verdict_below "$FIND_S" 1) |"
    echo "| grep -r over a mount of /usr/include ($INCLUDE_MEMBERS members), s | $GREP_S | | |"
    echo "| gca test of that archive, s | $TEST_S | | |"
    echo "| grep -r time / gca test time | $GREP_RATIO | at most 2 | $(verdict_below "$GREP_RATIO" 2.0001) |"
    echo
    echo "Mount statistics after the load: \`$STATS\`."
} >"$REPORT"
{
    printf 'cat of a %s MiB member through gca mount, fresh mount, against gca extract --stdout\t%sx the speed\t%s\n' \
        "$MEMBER_MIB" "$RATIO" "$(verdict "$RATIO" 0.8)"
    printf 'grep -r over a fresh mount of /usr/include (%s members) against gca test\t%sx the time\t%s\n' \
        "$INCLUDE_MEMBERS" "$GREP_RATIO" "$(verdict_below "$GREP_RATIO" 2.0001)"
} >"$OUT/targets-mount.tsv"
cat "$REPORT"
