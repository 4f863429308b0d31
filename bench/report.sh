#!/usr/bin/env bash
# Benchmark report: gca and the reader library side by side with bzip2, xz and
# zstd on the shared corpus, everything in one run; single-threaded (gca -j 1)
# except the section on decoder threads (bench/parallel.sh: gca's default
# thread count beside lbzip2, pbzip2 and zstd), and the compression levels of
# gca create beside 7-Zip and the parallel bzip2 programs at every core.
#
#   bench/report.sh [BUILD]     BUILD: build folder with gca, bench_codec and
#                               bench_report (default build/native)
#
# Writes build/bench/report.md (the tables, also printed) and
# build/bench/report.png (bar chart), plus the raw measurements (hyperfine and
# Google Benchmark JSON) beside them. Whole-process timings are hyperfine
# medians of RUNS runs after one warm-up; in-process ones are Google Benchmark
# medians of RUNS repetitions. Archives, tar files and extracted files live in
# a scratch folder on tmpfs (/dev/shm when it is writable), so the disk does
# not take part.
#
# The report ends with the table of targets, each with its figure and met
# or missed (build/bench/targets.md).
#
# Environment: RUNS (default 5), LEVEL_RUNS (rounds of the compression-level
# and create-scaling tables, default 3), BIG_MIB (size of the large member, default
# 256), CORPUS (default build/corpus), CORPUS_COPIES (default 1: every folder
# holds its files that many times over, in folders copy-1 ... copy-N, so that
# the cost of starting a process does not dominate; the whole corpus member
# grows alike), OUT (default build/bench),
# PROFILE (1: perf profiles of the folders that miss the decoding target,
# 0: none; default 1 when perf can count instructions).
set -euo pipefail

ROOT=$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)
cd "$ROOT"
BUILD=$(realpath "${1:-build/native}")
OUT=$(realpath -m "${OUT:-build/bench}")
CORPUS=$(realpath -m "${CORPUS:-build/corpus}")
RUNS=${RUNS:-5}
BIG_MIB=${BIG_MIB:-256}
FOLDERS=(text sjis images audio binaries)
GCA=$BUILD/gca
# hyperfine -N splits its commands like a shell: quote paths for it.
q() { printf '%q' "$1"; }
HERE=$ROOT/bench

for tool in hyperfine jq gnuplot bzip2 xz zstd lbzip2 pbzip2 tar /usr/bin/time; do
    command -v "$tool" >/dev/null || { echo "report.sh: $tool is missing" >&2; exit 2; }
done
for program in gca bench_codec bench_report; do
    [[ -x $BUILD/$program ]] || { echo "report.sh: $BUILD/$program is missing" >&2; exit 2; }
done
[[ -f $CORPUS/MANIFEST.sha256 ]] || { echo "report.sh: no corpus in $CORPUS" >&2; exit 2; }
SEVENZIP=$(command -v 7zz || command -v 7z || true)
[[ -n $SEVENZIP ]] || { echo "report.sh: 7zz (Debian package 7zip) is missing" >&2; exit 2; }
LEVEL_RUNS=${LEVEL_RUNS:-3}
CORES=$(nproc)

if [[ -z ${PROFILE:-} ]]; then
    PROFILE=0
    perf stat -e task-clock true >/dev/null 2>&1 && PROFILE=1
fi

mkdir -p "$OUT"
SCRATCH_BASE=$OUT
[[ -d /dev/shm && -w /dev/shm ]] && SCRATCH_BASE=/dev/shm
WORK=$(mktemp -d "$SCRATCH_BASE/duv-bench.XXXXXX")
trap 'rm -rf "$WORK"' EXIT
RAW=$OUT/raw
rm -rf "$RAW"
mkdir -p "$RAW"

log() { printf '[bench] %s\n' "$*" >&2; }
# Arithmetic on decimals, through awk.
calc() { awk "BEGIN { printf \"%.${2:-2}f\", $1 }"; }
median_of() { jq -r ".results[$2].median" "$1"; }
spread_of() { jq -r ".results[$2] | (.stddev // 0) / .median * 100" "$1"; }
# bench_cmds NAME [--prepare CMD] CMD...: RUNS rounds of hyperfine, each
# command once per round, so that a change in the machine's load falls on all
# of them alike; raw/NAME.json gets every command's times, median, minimum and
# standard deviation (hyperfine's field names).
bench_cmds() {
    local name=$1 r
    shift
    local -a warm=(--warmup 1)
    for ((r = 1; r <= RUNS; r++)); do
        hyperfine -N --style none --runs 1 "${warm[@]}" --export-json "$RAW/$name-$r.json" "$@" \
            >"$RAW/$name.txt" 2>&1 || { cat "$RAW/$name.txt" >&2; exit 1; }
        warm=()
    done
    jq -s '
        def median: sort | if length % 2 == 1 then .[(length - 1) / 2]
                           else (.[length / 2 - 1] + .[length / 2]) / 2 end;
        def stddev: (add / length) as $m | map((. - $m) * (. - $m)) | add / length | sqrt;
        {results: [range(0; .[0].results | length) as $i
            | [.[].results[$i]] as $r
            | {command: $r[0].command, times: [$r[].times[]]}
            | . + {median: (.times | median), min: (.times | min), stddev: (.times | stddev)}]}
        ' "$RAW/$name"-[0-9]*.json >"$RAW/$name.json"
    rm -f "$RAW/$name"-[0-9]*.json
    jq -r '.results[] | .stddev / .median * 100' "$RAW/$name.json" >>"$RAW/spreads"
}
# verdict VALUE TARGET: "yes" or "NO (x% short)" for a higher-is-better ratio.
verdict() {
    awk -v v="$1" -v t="$2" 'BEGIN {
        if (v >= t) print "yes"; else printf "NO (%.0f%% short)\n", (1 - v / t) * 100 }'
}
# verdict_below VALUE LIMIT: "yes" or "NO (x% over)" for a lower-is-better value.
verdict_below() {
    awk -v v="$1" -v t="$2" 'BEGIN {
        if (v < t) print "yes"; else printf "NO (%.0f%% over)\n", (v / t - 1) * 100 }'
}
size_of() { stat -c %s "$1"; }
tree_bytes() { find "$1" -type f -printf '%s\n' | awk '{ s += $1 } END { print s + 0 }'; }

# target TEXT FIGURE MET: a row of the table of targets.
TARGETS=$OUT/targets.tsv
: >"$TARGETS"
rm -f "$OUT/targets-mount.tsv" "$OUT/targets-python.tsv"
target() { printf '%s\t%s\t%s\n' "$1" "$2" "$3" >>"$TARGETS"; }

LOAD_BEFORE=$(cut -d' ' -f1-3 /proc/loadavg)
log "scratch $WORK, $RUNS runs each, load $LOAD_BEFORE"

CORPUS_COPIES=${CORPUS_COPIES:-1}
[[ $CORPUS_COPIES =~ ^[1-9][0-9]*$ ]] || { echo "report.sh: CORPUS_COPIES must be a count" >&2; exit 2; }
if ((CORPUS_COPIES > 1)); then
    log "the corpus $CORPUS_COPIES times over"
    for f in "${FOLDERS[@]}"; do
        for ((c = 1; c <= CORPUS_COPIES; c++)); do
            mkdir -p "$WORK/corpus/$f/copy-$c"
            cp -a "$CORPUS/$f/." "$WORK/corpus/$f/copy-$c/"
        done
    done
    CORPUS=$WORK/corpus
fi

# gca takes file names as UTF-8 and turns them into Shift-JIS member names;
# names that are not UTF-8 are stored as their bytes. Should gca create refuse
# a folder's names all the same, the folder is archived from a copy whose
# names are converted to UTF-8: the stored names come out as the same bytes.
# SOURCE[f] is the folder gca create runs in for f.
declare -A SOURCE
utf8_copy() {
    local f=$1 i
    local -a from to
    (cd "$CORPUS" && find "$f" -type f -print0 | sort -z) >"$WORK/names.0"
    iconv -f CP932 -t UTF-8 <"$WORK/names.0" >"$WORK/names.1"
    mapfile -d '' from <"$WORK/names.0"
    mapfile -d '' to <"$WORK/names.1"
    for i in "${!from[@]}"; do
        mkdir -p "$WORK/utf8/$(dirname "${to[i]}")"
        cp -p "$CORPUS/${from[i]}" "$WORK/utf8/${to[i]}"
    done
}
create_archive() {  # create_archive FOLDER ARCHIVE [OPTIONS...]
    local f=$1 archive=$2
    shift 2
    if [[ -z ${SOURCE[$f]:-} ]]; then
        SOURCE[$f]=$CORPUS
        if ! "$GCA" create -q "$@" -C "$CORPUS" "$archive" "$f" 2>"$WORK/create.err"; then
            log "gca create refuses $f ($(head -1 "$WORK/create.err")); using UTF-8 names"
            utf8_copy "$f"
            SOURCE[$f]=$WORK/utf8
        else
            return 0
        fi
    fi
    "$GCA" create -q "$@" -C "${SOURCE[$f]}" "$archive" "$f"
}

# --- Inputs: per folder a reproducible tar (for the peers) and gca archives.
for f in "${FOLDERS[@]}"; do
    tar -C "$CORPUS" --sort=name --owner=0 --group=0 --numeric-owner -cf "$WORK/$f.tar" "$f"
    bzip2 -9 -c "$WORK/$f.tar" >"$WORK/$f.tar.bz2"
    xz -6 -T1 -c "$WORK/$f.tar" >"$WORK/$f.tar.xz"
    zstd -19 -T1 -q -c "$WORK/$f.tar" >"$WORK/$f.tar.zst"
    create_archive "$f" "$WORK/$f.gca"
    create_archive "$f" "$WORK/$f-solid.gca" --solid
    find "$CORPUS/$f" -type f -exec bzip2 -9 -c {} \; | wc -c >"$WORK/$f.bz2-per-file"
    log "compressed $f"
done

# --- Whole-process timings.
for f in "${FOLDERS[@]}"; do
    log "decoding $f"
    bench_cmds "decode-$f" \
        --prepare "rm -rf $(q "$WORK/out")" \
        "$(q "$GCA") extract -q -j 1 -o $(q "$WORK/out") $(q "$WORK/$f.gca")" \
        "$(q "$GCA") test -q -j 1 $(q "$WORK/$f.gca")" \
        "bzip2 -d -c $(q "$WORK/$f.tar.bz2")" \
        "xz -d -T1 -c $(q "$WORK/$f.tar.xz")" \
        "zstd -d -q -c $(q "$WORK/$f.tar.zst")"
    log "compressing $f"
    bench_cmds "compress-$f" \
        "$(q "$GCA") create -q --overwrite -j 1 -C $(q "${SOURCE[$f]}") $(q "$WORK/$f-timed.gca") $f" \
        "bzip2 -9 -c $(q "$WORK/$f.tar")"
done
rm -rf "$WORK/out"

# --- Decoder threads: gca beside lbzip2, pbzip2 and zstd (raw/parallel.md).
source "$HERE/parallel.sh"

# --- Compression levels: gca create at levels 0, 1, 6 and 9, ordinary and
# solid, at the default thread count (every core), and levels 1 and 6 on one
# thread; the parallel bzip2 programs on the folder's tar for speed; 7-Zip
# (LZMA2, -mx=9) of the folder, non-solid and solid, for size.
LEVELS=(0 1 6 9)
declare -A SEVEN_SECONDS
for f in "${FOLDERS[@]}"; do
    src=${SOURCE[$f]}
    cmds=()
    for l in "${LEVELS[@]}"; do
        for solid in "" --solid; do
            "$GCA" create -q "-$l" $solid -C "$src" "$WORK/$f-L$l$solid.gca" "$f"
            cmds+=("$(q "$GCA") create -q --overwrite -$l $solid -C $(q "$src") $(q "$WORK/$f-timed.gca") $f")
        done
    done
    "$GCA" create -q -6 -j 1 -C "$src" "$WORK/$f-L6-j1.gca" "$f"
    cmds+=("$(q "$GCA") create -q --overwrite -1 -j 1 -C $(q "$src") $(q "$WORK/$f-timed.gca") $f"
           "$(q "$GCA") create -q --overwrite -6 -j 1 -C $(q "$src") $(q "$WORK/$f-timed.gca") $f"
           "lbzip2 -9 -n $CORES -c $(q "$WORK/$f.tar")"
           "pbzip2 -9 -p$CORES -c $(q "$WORK/$f.tar")")
    log "compression levels of $f"
    RUNS=$LEVEL_RUNS bench_cmds "levels-$f" "${cmds[@]}"
    for mode in off on; do
        start=$EPOCHREALTIME
        (cd "$CORPUS" && "$SEVENZIP" a -bso0 -bsp0 -mx=9 "-ms=$mode" "$WORK/$f-7z-$mode.7z" "$f")
        SEVEN_SECONDS[$f-$mode]=$(calc "$EPOCHREALTIME - $start" 3)
    done
done

# --- Stored extraction, whole process: the folders' level-0 archives (every
# member stored) extracted to tmpfs and tested, one thread (stored data take
# the sequential reader at any thread count).
for f in "${FOLDERS[@]}"; do
    log "stored extraction of $f"
    bench_cmds "stored-$f" --prepare "rm -rf $(q "$WORK/out")" \
        "$(q "$GCA") extract -q -j 1 -o $(q "$WORK/out") $(q "$WORK/$f-L0.gca")" \
        "$(q "$GCA") test -q -j 1 $(q "$WORK/$f-L0.gca")"
done
rm -rf "$WORK/out"

# --- Listing archives of many one-line members, whole process.
for n in 10000 100000; do
    mkdir -p "$WORK/list-$n/m"
    seq -f 'member %07.0f' 1 "$n" | split -l 1 -a 6 -d - "$WORK/list-$n/m/file"
    "$GCA" create -q -C "$WORK/list-$n" "$WORK/list-$n.gca" m
    rm -rf "$WORK/list-$n"
    log "listing $n members"
    bench_cmds "list-$n" "$(q "$GCA") list -q $(q "$WORK/list-$n.gca")" \
        "$(q "$GCA") test -q -j 1 $(q "$WORK/list-$n.gca")"
done

# --- Editing in place: one small file added to an archive of the corpus,
# beside creating that archive (the same round runs both).
EDIT_FOLDER=sjis
printf 'one more line\n' >"$WORK/added.txt"
log "adding a file to the $EDIT_FOLDER archive"
bench_cmds "edit-$EDIT_FOLDER" \
    --prepare "cp $(q "$WORK/$EDIT_FOLDER.gca") $(q "$WORK/edited.gca")" \
    "$(q "$GCA") add -q -C $(q "$WORK") $(q "$WORK/edited.gca") added.txt" \
    "$(q "$GCA") add -q --no-verify -C $(q "$WORK") $(q "$WORK/edited.gca") added.txt" \
    "$(q "$GCA") create -q --overwrite -C $(q "${SOURCE[$EDIT_FOLDER]}") $(q "$WORK/$EDIT_FOLDER-timed.gca") $EDIT_FOLDER"
rm -f "$WORK/edited.gca" "$WORK/$EDIT_FOLDER-timed.gca"

# --- Solid archives, one run each: every member is reached through the index
# of block starts, which is far slower than the ordinary archives above.
declare -A SOLID_SECONDS
for f in "${FOLDERS[@]}"; do
    log "testing the solid archive of $f once"
    start=$EPOCHREALTIME
    "$GCA" test -q -j 1 "$WORK/$f-solid.gca" >/dev/null
    SOLID_SECONDS[$f]=$(calc "$EPOCHREALTIME - $start" 3)
done

# --- In-process benchmarks (Google Benchmark, medians of RUNS repetitions, at least
# two: one repetition gives no median).
GB_FLAGS=(--benchmark_repetitions="$((RUNS > 1 ? RUNS : 2))" --benchmark_enable_random_interleaving=true
          --benchmark_report_aggregates_only=true --benchmark_out_format=json)
log "in-process block decoding beside libbz2"
DUV_CORPUS=$CORPUS "$BUILD/bench_codec" "${GB_FLAGS[@]}" --benchmark_out="$RAW/codec.json" \
    >"$RAW/codec.txt" 2>&1
log "in-process stored extraction, cipher and listing"
TMPDIR=$WORK "$BUILD/bench_report" "${GB_FLAGS[@]}" --benchmark_out="$RAW/report_bench.json" \
    >"$RAW/report_bench.txt" 2>&1
gb_median() {  # gb_median FILE NAME FIELD
    jq -r --arg n "$2_median" --arg f "$3" \
        '[.benchmarks[] | select(.name == $n)][0][$f] // 0' "$1"
}

# --- Peak resident memory on one large member.
log "peak memory on a member of $BIG_MIB MiB"
mkdir -p "$WORK/big"
BIG_BYTES=$((BIG_MIB << 20))
{ while :; do cat "$WORK"/*.tar || break; done; } 2>/dev/null | head -c "$BIG_BYTES" \
    >"$WORK/big/member.bin" || true
# rss_run NAME CMD...: runs CMD once; raw/rss-NAME.txt gets "<peak KiB> <seconds>".
rss_run() {
    local name=$1
    shift
    /usr/bin/time -f '%M %e' -o "$RAW/rss-$name.txt" "$@" >/dev/null
}
rss_of() { tail -1 "$RAW/rss-$1.txt"; }
rss_run create "$GCA" create -q -j 1 -C "$WORK/big" "$WORK/big.gca" member.bin
rss_run create-parallel "$GCA" create -q -C "$WORK/big" "$WORK/big-parallel.gca" member.bin
"$GCA" create -q --store -C "$WORK/big" "$WORK/big-stored.gca" member.bin
rm -f "$WORK/big/member.bin"
rss_run extract-coded "$GCA" extract -q -j 1 -o "$WORK/bigout" "$WORK/big.gca"
rm -rf "$WORK/bigout"
rss_run extract-stored "$GCA" extract -q -j 1 -o "$WORK/bigout" "$WORK/big-stored.gca"
rm -rf "$WORK/bigout"
log "stored extraction of the member of $BIG_MIB MiB"
bench_cmds stored-big --prepare "rm -rf $(q "$WORK/bigout")" \
    "$(q "$GCA") extract -q -j 1 -o $(q "$WORK/bigout") $(q "$WORK/big-stored.gca")" \
    "$(q "$GCA") test -q -j 1 $(q "$WORK/big-stored.gca")"
rm -rf "$WORK/bigout"
rss_run test-coded "$GCA" test -q -j 1 "$WORK/big.gca"
rss_run test-coded-8 "$GCA" test -q -j 8 "$WORK/big.gca"
read -r RSS_CREATE T_CREATE <<<"$(rss_of create)"
read -r RSS_CREATE_P T_CREATE_P <<<"$(rss_of create-parallel)"
read -r RSS_XC T_XC <<<"$(rss_of extract-coded)"
read -r RSS_XS T_XS <<<"$(rss_of extract-stored)"
read -r RSS_TC T_TC <<<"$(rss_of test-coded)"
read -r RSS_TC8 T_TC8 <<<"$(rss_of test-coded-8)"
BIG_PACKED=$(size_of "$WORK/big.gca")
rm -f "$WORK/big-stored.gca"

# --- Profiles of the folders whose decoding misses its target.
profile_folder() {  # profile_folder FOLDER: perf's hottest functions of gca test
    local data=$RAW/perf-$1.data
    perf record -q -o "$data" "$GCA" test -q -j 1 "$WORK/$1.gca" >/dev/null 2>&1 || return 0
    perf report -i "$data" --stdio --no-children --fields overhead,sym --percent-limit 1.5 -q \
        2>/dev/null | sed -e 's/[[:space:]]*$//' -e '/^$/d' | cut -c1-150 | head -12
    rm -f "$data"
}

LOAD_AFTER=$(cut -d' ' -f1-3 /proc/loadavg)
SPREAD=$(sort -g "$RAW/spreads" | tail -1)

# --- The report.
REPORT=$OUT/report.md
DECODE_DAT=$RAW/decode.dat
SIZE_DAT=$RAW/size.dat
printf 'folder\tgca extract\tgca test\tbzip2 -d\txz -d\tzstd -d\n' >"$DECODE_DAT"
printf 'folder\tgca\tgca --solid\tbzip2 -9\txz -6\tzstd -19\n' >"$SIZE_DAT"
MISSED=()
{
    echo "# Benchmark report"
    echo
    echo "- commit $(git -C "$ROOT" rev-parse --short HEAD 2>/dev/null || echo '?')" \
        "$(git -C "$ROOT" diff --quiet HEAD -- src tool 2>/dev/null || echo '(with uncommitted changes in src/tool)'), $(date -u '+%Y-%m-%d %H:%M UTC')"
    echo "- $(lscpu | sed -n 's/^Model name:[[:space:]]*//p' | head -1), $(nproc) cores;" \
        "load average $LOAD_BEFORE before, $LOAD_AFTER after (other work shares the machine)"
    echo "- single-threaded (\`gca -j 1\`) except the section on decoder threads; whole-process times are medians of $RUNS hyperfine rounds after a" \
        "warm-up, every command of a table row once per round (largest relative standard" \
        "deviation of any command: $(calc "$SPREAD" 1)%); in-process ones are Google Benchmark" \
        "medians of $RUNS repetitions in random order"
    ((CORPUS_COPIES == 1)) ||
        echo "- the corpus $CORPUS_COPIES times over: every folder holds its files in" \
            "copy-1 ... copy-$CORPUS_COPIES"
    for f in "${FOLDERS[@]}"; do
        [[ ${SOURCE[$f]} == "$CORPUS" ]] ||
            echo "- $f: archived from a copy with UTF-8 file names, since \`gca create\`" \
                "refused its file names; the stored names are the same bytes"
    done
    echo "- MB = 10^6 bytes of decoded output: the folder's file bytes for gca, the tar's" \
        "bytes for the peers; files live on tmpfs, peers write to /dev/null"
    echo
    echo "## Coded extraction (writer defaults), MB/s of decoded output"
    echo
    echo "gca extract writes every member to tmpfs; gca test decodes and checks the CRC-32" \
        "without writing. Peers: \`bzip2 -d\`, \`xz -d\`, \`zstd -d\` of the folder's tar" \
        "compressed with \`-9\`, \`-6\`, \`-19\`. In-process: bench_codec's block decoder" \
        "beside libbz2 on the folder's first 16 MiB."
    echo
    echo "| folder | MB | gca extract | gca test | bzip2 -d | xz -d | zstd -d | extract / bzip2 | target | in-process duv | libbz2 | ratio |"
    echo "| --- | ---: | ---: | ---: | ---: | ---: | ---: | ---: | --- | ---: | ---: | ---: |"
    for f in "${FOLDERS[@]}"; do
        j=$RAW/decode-$f.json
        ours=$(tree_bytes "$CORPUS/$f")
        tarb=$(size_of "$WORK/$f.tar")
        ex=$(calc "$ours / $(median_of "$j" 0) / 1e6" 1)
        te=$(calc "$ours / $(median_of "$j" 1) / 1e6" 1)
        bz=$(calc "$tarb / $(median_of "$j" 2) / 1e6" 1)
        xz=$(calc "$tarb / $(median_of "$j" 3) / 1e6" 1)
        zs=$(calc "$tarb / $(median_of "$j" 4) / 1e6" 1)
        ratio=$(calc "$ex / $bz")
        goal=1; [[ $f == text ]] && goal=1.5
        v=$(verdict "$ratio" "$goal")
        [[ $v == yes ]] || MISSED+=("$f")
        ip=$(gb_median "$RAW/codec.json" "DecodeBlocks/$f" bytes_per_second)
        ib=$(gb_median "$RAW/codec.json" "Bzip2Decompress/$f" bytes_per_second)
        ipr=$(awk -v a="$ip" -v b="$ib" 'BEGIN { if (b > 0) printf "%.2f", a / b; else print "-" }')
        printf '| %s | %s | %s | %s | %s | %s | %s | %s | >= %s: %s | %s | %s | %s |\n' "$f" \
            "$(calc "$ours / 1e6" 1)" "$ex" "$te" "$bz" "$xz" "$zs" "$ratio" "$goal" "$v" \
            "$(calc "$ip / 1e6" 1)" "$(calc "$ib / 1e6" 1)" "$ipr"
        printf '%s\t%s\t%s\t%s\t%s\t%s\n' "$f" "$ex" "$te" "$bz" "$xz" "$zs" >>"$DECODE_DAT"
    done
    echo
    echo "## Compressed size, and compression speed beside bzip2 -9"
    echo
    echo "Sizes in bytes (percent of the input). gca: \`gca create\` with the writer's" \
        "defaults (every member coded on its own); gca --solid: one block sequence for all" \
        "members. The peers compress the folder's tar as one stream; bzip2 -9 per file is the" \
        "sum of every file compressed on its own, the peer of the default archive's" \
        "member-by-member coding. Compression MB/s of input: \`gca create\` of the folder" \
        "beside \`bzip2 -9\` of its tar, whole process, both on one thread."
    echo
    echo "| folder | input | gca | gca --solid | bzip2 -9 | xz -6 | zstd -19 | bzip2 -9 per file | gca / bzip2 | below bzip2 | gca create MB/s | bzip2 -9 MB/s | ratio |"
    echo "| --- | ---: | ---: | ---: | ---: | ---: | ---: | ---: | ---: | --- | ---: | ---: | ---: |"
    for f in "${FOLDERS[@]}"; do
        ours=$(tree_bytes "$CORPUS/$f")
        tarb=$(size_of "$WORK/$f.tar")
        g=$(size_of "$WORK/$f.gca")
        gs=$(size_of "$WORK/$f-solid.gca")
        b=$(size_of "$WORK/$f.tar.bz2")
        x=$(size_of "$WORK/$f.tar.xz")
        z=$(size_of "$WORK/$f.tar.zst")
        bp=$(cat "$WORK/$f.bz2-per-file")
        pct() { calc "$1 / $2 * 100" 1; }
        j=$RAW/compress-$f.json
        cg=$(calc "$ours / $(median_of "$j" 0) / 1e6" 1)
        cb=$(calc "$tarb / $(median_of "$j" 1) / 1e6" 1)
        printf '| %s | %s | %s (%s%%) | %s (%s%%) | %s (%s%%) | %s (%s%%) | %s (%s%%) | %s (%s%%) | %s | %s | %s | %s | %s |\n' \
            "$f" "$ours" "$g" "$(pct "$g" "$ours")" "$gs" "$(pct "$gs" "$ours")" \
            "$b" "$(pct "$b" "$tarb")" "$x" "$(pct "$x" "$tarb")" "$z" "$(pct "$z" "$tarb")" \
            "$bp" "$(pct "$bp" "$ours")" "$(calc "$g / $b" 3)" "$(verdict_below "$g" "$b")" "$cg" "$cb" "$(calc "$cg / $cb")"
        printf '%s\t%s\t%s\t%s\t%s\t%s\n' "$f" "$(pct "$g" "$ours")" "$(pct "$gs" "$ours")" \
            "$(pct "$b" "$tarb")" "$(pct "$x" "$tarb")" "$(pct "$z" "$tarb")" >>"$SIZE_DAT"
    done
    echo
    echo "## Compression levels"
    echo
    echo "\`gca create -N\` of each folder, ordinary (member by member) and \`--solid\`, at the" \
        "default thread count ($CORES cores here) unless the row says \`-j 1\`; MB/s of input," \
        "whole process, medians of $LEVEL_RUNS rounds. Peers compress the folder's tar:" \
        "\`bzip2 -9\`, \`xz -6\`, \`zstd -19\` single-threaded (speed of bzip2 from the" \
        "table above), \`lbzip2 -9 -n $CORES\` and \`pbzip2 -9 -p$CORES\`; 7-Zip" \
        "(\`$(basename "$SEVENZIP") a -mx=9\`, LZMA2) archives the folder non-solid" \
        "(\`-ms=off\`) and solid, one timed run each."
    declare -A LSIZE LSPEED
    for f in "${FOLDERS[@]}"; do
        ours=$(tree_bytes "$CORPUS/$f")
        tarb=$(size_of "$WORK/$f.tar")
        j=$RAW/levels-$f.json
        echo
        echo "### $f ($ours bytes in files, tar $tarb bytes)"
        echo
        echo "| archive | bytes | % of input | MB/s |"
        echo "| --- | ---: | ---: | ---: |"
        k=0
        for l in "${LEVELS[@]}"; do
            for solid in "" --solid; do
                sz=$(size_of "$WORK/$f-L$l$solid.gca")
                sp=$(calc "$ours / $(median_of "$j" $k) / 1e6" 1)
                LSIZE[$f-$l$solid]=$sz
                LSPEED[$f-$l$solid]=$sp
                printf '| gca -%s%s | %s | %s | %s |\n' "$l" "${solid:+ --solid}" "$sz" \
                    "$(calc "$sz / $ours * 100" 1)" "$sp"
                k=$((k + 1))
            done
        done
        LSPEED[$f-1-j1]=$(calc "$ours / $(median_of "$j" $k) / 1e6" 1)
        LSPEED[$f-6-j1]=$(calc "$ours / $(median_of "$j" $((k + 1))) / 1e6" 1)
        LSPEED[$f-lbzip2]=$(calc "$tarb / $(median_of "$j" $((k + 2))) / 1e6" 1)
        LSPEED[$f-pbzip2]=$(calc "$tarb / $(median_of "$j" $((k + 3))) / 1e6" 1)
        printf '| gca -1 -j 1 | | | %s |\n' "${LSPEED[$f-1-j1]}"
        printf '| gca -6 -j 1 | | | %s |\n' "${LSPEED[$f-6-j1]}"
        b=$(size_of "$WORK/$f.tar.bz2")
        printf '| bzip2 -9 | %s | %s | %s |\n' "$b" "$(calc "$b / $tarb * 100" 1)" \
            "$(calc "$tarb / $(median_of "$RAW/compress-$f.json" 1) / 1e6" 1)"
        for peer in xz zst; do
            sz=$(size_of "$WORK/$f.tar.$peer")
            name="xz -6"; [[ $peer == zst ]] && name="zstd -19"
            printf '| %s | %s | %s | |\n' "$name" "$sz" "$(calc "$sz / $tarb * 100" 1)"
        done
        for mode in off on; do
            sz=$(size_of "$WORK/$f-7z-$mode.7z")
            name="7z non-solid"; [[ $mode == on ]] && name="7z solid"
            printf '| %s | %s | %s | %s |\n' "$name" "$sz" "$(calc "$sz / $ours * 100" 1)" \
                "$(calc "$ours / ${SEVEN_SECONDS[$f-$mode]} / 1e6" 1)"
        done
        printf '| lbzip2 -9 -n %s | | | %s |\n' "$CORES" "${LSPEED[$f-lbzip2]}"
        printf '| pbzip2 -9 -p%s | | | %s |\n' "$CORES" "${LSPEED[$f-pbzip2]}"
    done
    echo
    echo "### Level targets"
    echo
    echo "| target | folder | figure | met |"
    echo "| --- | --- | --- | --- |"
    for f in text sjis; do
        r=$(calc "(1 - ${LSIZE[$f-9]} / ${LSIZE[$f-6]}) * 100" 2)
        printf '| -9 at least 3%% below -6, ordinary | %s | %s%% smaller | %s |\n' "$f" "$r" \
            "$(verdict "$r" 3)"
    done
    x=$(size_of "$WORK/text.tar.xz")
    printf '| -9 --solid below xz -6 | text | %s against %s bytes (%s) | %s |\n' \
        "${LSIZE[text-9--solid]}" "$x" "$(calc "${LSIZE[text-9--solid]} / $x" 3)" \
        "$(verdict_below "${LSIZE[text-9--solid]}" "$x")"
    target "gca create -9 --solid smaller than xz -6 of the text tar" \
        "$(calc "${LSIZE[text-9--solid]} / $x" 3) of its size" \
        "$(verdict_below "${LSIZE[text-9--solid]}" "$x")"
    for f in "${FOLDERS[@]}"; do
        b=$(size_of "$WORK/$f.tar.bz2")
        for l in 6 9; do
            printf '| --solid -%s below bzip2 -9 | %s | %s against %s bytes (%s) | %s |\n' "$l" \
                "$f" "${LSIZE[$f-$l--solid]}" "$b" "$(calc "${LSIZE[$f-$l--solid]} / $b" 3)" \
                "$(verdict_below "${LSIZE[$f-$l--solid]}" "$b")"
        done
    done
    for f in "${FOLDERS[@]}"; do
        r=$(calc "${LSPEED[$f-1-j1]} / ${LSPEED[$f-6-j1]}")
        printf '| -1 at least 2x the speed of -6, one thread | %s | %sx | %s |\n' "$f" "$r" \
            "$(verdict "$r" 2)"
    done
    for f in "${FOLDERS[@]}"; do
        r=$(calc "${LSPEED[$f-6]} / ${LSPEED[$f-lbzip2]}")
        same=yes
        cmp -s "$WORK/$f-L6.gca" "$WORK/$f-L6-j1.gca" || same="NO (differs from -j 1)"
        printf '| -6 on %s threads faster than lbzip2 -9 -n %s | %s | %s against %s MB/s (%sx) | %s; archive as with -j 1: %s |\n' \
            "$CORES" "$CORES" "$f" "${LSPEED[$f-6]}" "${LSPEED[$f-lbzip2]}" "$r" "$(verdict "$r" 1)" "$same"
    done
    echo
    echo "Levels 7 and 8 try a part of what level 9 tries, so their archives lie between -6 and -9."
    echo
    echo "## Stored extraction"
    echo
    echo "In process (bench_report): ExtractMember of one stored member into a memory stream" \
        "beside Crc32::Update over the same bytes, and beside reading those bytes from the" \
        "archive file into a buffer of the member's size in 1 MiB positioned reads" \
        "(ReadArchiveFile: the copy out of the page cache, which no reader of the file" \
        "escapes). \"read + CRC\" is the speed of the two one after the other," \
        "1 / (1 / read + 1 / CRC): the most a reader that reads the file and then checks it" \
        "can reach on one thread. The same member stored enciphered beside" \
        "GcaCipher::Decrypt over the same bytes. MB/s."
    echo
    echo "| member | ExtractStored | Crc32Update | against CRC | >= 0.80 | ReadArchiveFile | read + CRC | against read + CRC | ExtractEncrypted | CipherDecrypt | ratio | >= 0.80 |"
    echo "| --- | ---: | ---: | ---: | --- | ---: | ---: | ---: | ---: | ---: | ---: | --- |"
    rb=$RAW/report_bench.json
    CRC_16M=$(gb_median "$rb" "BM_Crc32Update/16777216" bytes_per_second)
    for size in 1048576 16777216; do
        es=$(gb_median "$rb" "BM_ExtractStored/$size" bytes_per_second)
        cr=$(gb_median "$rb" "BM_Crc32Update/$size" bytes_per_second)
        rf=$(gb_median "$rb" "BM_ReadArchiveFile/$size" bytes_per_second)
        ee=$(gb_median "$rb" "BM_ExtractEncrypted/$size" bytes_per_second)
        cd=$(gb_median "$rb" "BM_CipherDecrypt/$size" bytes_per_second)
        r1=$(calc "$es / $cr")
        r2=$(calc "$ee / $cd")
        floor=$(calc "1 / (1 / $rf + 1 / $cr)" 0)
        target "stored extraction against the CRC-32 speed, in process, $((size >> 20)) MiB (>= 80%)" \
            "$(calc "$r1 * 100" 0)% ($(calc "$es / $floor * 100" 0)% of read + CRC)" "$(verdict "$r1" 0.8)"
        printf '| %s MiB | %s | %s | %s | %s | %s | %s | %s | %s | %s | %s | %s |\n' "$((size >> 20))" \
            "$(calc "$es / 1e6" 0)" "$(calc "$cr / 1e6" 0)" "$r1" "$(verdict "$r1" 0.8)" \
            "$(calc "$rf / 1e6" 0)" "$(calc "$floor / 1e6" 0)" "$(calc "$es / $floor")" \
            "$(calc "$ee / 1e6" 0)" "$(calc "$cd / 1e6" 0)" "$r2" "$(verdict "$r2" 0.8)"
    done
    echo
    echo "Whole process, one thread: \`gca extract -q -j 1\` of an archive of stored members" \
        "(\`gca create -0\`) to tmpfs, and \`gca test -q -j 1\` of it, MB/s of member bytes," \
        "beside the CRC-32 over 16 MiB above ($(calc "$CRC_16M / 1e6" 0) MB/s); medians of" \
        "$RUNS rounds. Every member's file is created, written, given its mode and renamed" \
        "into place (output/AtomicFile)."
    echo
    echo "| archive | members | MB | gca extract | against CRC | gca test | against CRC |"
    echo "| --- | ---: | ---: | ---: | ---: | ---: | ---: |"
    # The large member and the folder of the most members answer to the target.
    stored_row() {  # stored_row LABEL MEMBERS BYTES JSON [target]
        local ex te
        ex=$(calc "$3 / $(median_of "$4" 0)" 0)
        te=$(calc "$3 / $(median_of "$4" 1)" 0)
        printf '| %s | %s | %s | %s | %s%% | %s | %s%% |\n' "$1" "$2" "$(calc "$3 / 1e6" 1)" \
            "$(calc "$ex / 1e6" 0)" "$(calc "$ex / $CRC_16M * 100" 1)" "$(calc "$te / 1e6" 0)" \
            "$(calc "$te / $CRC_16M * 100" 1)"
        [[ ${5:-} == target ]] || return 0
        local what=$1
        (($2 > 1)) && what+=" ($2 members)"
        target "stored extraction against the CRC-32 speed, gca extract -j 1 of $what to tmpfs" \
            "$(calc "$ex / $CRC_16M * 100" 1)% ($(calc "$ex / 1e6" 0) MB/s)" \
            "$(verdict "$(calc "$ex / $CRC_16M" 4)" 0.8)"
    }
    stored_row "one member of $BIG_MIB MiB" 1 "$BIG_BYTES" "$RAW/stored-big.json" target
    most=0
    for f in "${FOLDERS[@]}"; do
        n=$(find "$CORPUS/$f" -type f | wc -l)
        ((n > most)) && most=$n && many=$f
    done
    for f in "${FOLDERS[@]}"; do
        n=$(find "$CORPUS/$f" -type f | wc -l)
        stored_row "the $f folder" "$n" "$(tree_bytes "$CORPUS/$f")" "$RAW/stored-$f.json" \
            "$([[ $f == "$many" ]] && echo target)"
    done
    echo
    echo "## Listing"
    echo
    echo "In process: OpenArchive and every name and size (bench_report, members of one line," \
        "coded, packed header table as gca create writes it). Whole process: \`gca list -q\`," \
        "and \`gca test -q\` of the same archive for the cost of reaching every member."
    echo
    echo "| members | in-process ms | ns / member | gca list ms | µs / member | gca test ms | µs / member |"
    echo "| ---: | ---: | ---: | ---: | ---: | ---: | ---: |"
    declare -A PER_IP PER_WP PER_WT
    for n in 10000 100000; do
        t=$(gb_median "$RAW/report_bench.json" "BM_ListArchive/$n" real_time)
        w=$(median_of "$RAW/list-$n.json" 0)
        wt=$(median_of "$RAW/list-$n.json" 1)
        PER_IP[$n]=$(calc "$t * 1e6 / $n" 0)
        PER_WP[$n]=$(calc "$w * 1e6 / $n" 2)
        PER_WT[$n]=$(calc "$wt * 1e6 / $n" 2)
        printf '| %s | %s | %s | %s | %s | %s | %s |\n' "$n" "$(calc "$t" 1)" "${PER_IP[$n]}" \
            "$(calc "$w * 1e3" 1)" "${PER_WP[$n]}" "$(calc "$wt * 1e3" 1)" "${PER_WT[$n]}"
    done
    echo
    w10=$(median_of "$RAW/list-10000.json" 0)
    w100=$(median_of "$RAW/list-100000.json" 0)
    echo "Per-member cost at 100,000 against 10,000 members: in process" \
        "$(calc "${PER_IP[100000]} / ${PER_IP[10000]}")x, whole process" \
        "$(calc "${PER_WP[100000]} / ${PER_WP[10000]}")x (1.00x is linear growth; the whole" \
        "process carries a fixed start-up cost). The 90,000 members between the two cost" \
        "$(calc "($w100 - $w10) * 1e6 / 90000" 2) µs each in \`gca list\`. Testing every" \
        "member costs $(calc "${PER_WT[100000]} / ${PER_WT[10000]}")x as much per member at" \
        "100,000 as at 10,000."
    echo
    echo "## Editing in place"
    echo
    echo "\`gca add\` of one small file to the $EDIT_FOLDER archive beside \`gca create\` of" \
        "that archive, whole process. The members that stay are copied packed; by default the" \
        "edited archive is then decoded in full (on up to 16 threads, the one multi-threaded" \
        "row of this report) before it replaces the old one, \`--no-verify\` skips that."
    echo
    echo "| command | ms | % of create | below 5% |"
    echo "| --- | ---: | ---: | --- |"
    j=$RAW/edit-$EDIT_FOLDER.json
    edit_create=$(median_of "$j" 2)
    for i in 0 1; do
        label="gca add"; [[ $i == 1 ]] && label="gca add --no-verify"
        e=$(median_of "$j" "$i")
        pc=$(calc "$e / $edit_create * 100" 1)
        printf '| %s | %s | %s | %s |\n' "$label" "$(calc "$e * 1e3" 1)" "$pc" "$(verdict_below "$pc" 5)"
    done
    printf '| gca create | %s | 100 | |\n' "$(calc "$edit_create * 1e3" 1)"
    echo
    echo "## Solid archives (one run each)"
    echo
    echo "\`gca test -q\` of the \`--solid\` archives, beside the median of the ordinary ones" \
        "above. Every member is reached through the index of block starts and decodes its" \
        "block again from the block's start."
    echo
    echo "| folder | solid: seconds | MB/s | ordinary: MB/s | ordinary / solid |"
    echo "| --- | ---: | ---: | ---: | ---: |"
    for f in "${FOLDERS[@]}"; do
        ours=$(tree_bytes "$CORPUS/$f")
        ord=$(calc "$ours / $(median_of "$RAW/decode-$f.json" 1) / 1e6" 1)
        sol=$(calc "$ours / ${SOLID_SECONDS[$f]} / 1e6" 1)
        printf '| %s | %s | %s | %s | %s |\n' "$f" "${SOLID_SECONDS[$f]}" "$sol" "$ord" \
            "$(calc "$ord / $sol" 1)"
    done
    echo
    echo "## Peak resident memory on one member of $BIG_MIB MiB"
    echo
    echo "The member is the corpus tars repeated; peak RSS from \`/usr/bin/time\` (ru_maxrss)," \
        "output on tmpfs. Coded archive: $BIG_PACKED bytes."
    echo
    echo "| command | peak RSS MiB | seconds | MB/s | under 32 MiB |"
    echo "| --- | ---: | ---: | ---: | --- |"
    rss_row() {
        printf '| %s | %s | %s | %s | %s |\n' "$1" "$(calc "$2 / 1024" 1)" "$3" \
            "$(calc "$BIG_BYTES / $3 / 1e6" 1)" "$(verdict_below "$2" 32768)"
    }
    rss_row "gca extract (coded)" "$RSS_XC" "$T_XC"
    rss_row "gca extract (stored)" "$RSS_XS" "$T_XS"
    rss_row "gca test (coded)" "$RSS_TC" "$T_TC"
    rss_row "gca create -j 1 (coded)" "$RSS_CREATE" "$T_CREATE"
    # Every thread holds one block's work buffers (about 12 MiB for 1 MiB
    # blocks), so the one-thread limit does not apply.
    printf '| %s | %s | %s | %s | %s |\n' "gca create -j $CORES (coded; memory grows with the threads)" \
        "$(calc "$RSS_CREATE_P / 1024" 1)" "$T_CREATE_P" "$(calc "$BIG_BYTES / $T_CREATE_P / 1e6" 1)" \
        "$(calc "$RSS_CREATE_P / 1024 / $CORES" 1) MiB per thread"
    echo
    echo "On 8 decoder threads the engine's bound is 14 MiB per thread and 16 MiB besides:"
    echo
    echo "| command | peak RSS MiB | seconds | MB/s | under 128 MiB |"
    echo "| --- | ---: | ---: | ---: | --- |"
    printf '| gca test -j 8 (coded) | %s | %s | %s | %s |\n' "$(calc "$RSS_TC8 / 1024" 1)" "$T_TC8" \
        "$(calc "$BIG_BYTES / $T_TC8 / 1e6" 1)" "$(verdict_below "$RSS_TC8" $((128 * 1024)))"
    echo
    cat "$RAW/parallel.md"
    if [[ $PROFILE == 1 && ${#MISSED[@]} -gt 0 ]]; then
        echo
        echo "## Profiles of the folders that miss the decoding target"
        echo
        echo "\`perf record\` of \`gca test\`, hottest functions (self time)."
        for f in "${MISSED[@]}"; do
            echo
            echo "### $f"
            echo
            echo '```'
            profile_folder "$f"
            echo '```'
        done
    fi
} >"$REPORT"

# The mount's figures, where the kernel's FUSE is there to mount on.
if [[ -c /dev/fuse ]] && command -v fusermount3 >/dev/null; then
    log "gca mount"
    RUNS=$RUNS CORPUS=$CORPUS "$HERE/mount-bench.sh" "$BUILD" "$OUT" >/dev/null
    { echo; cat "$OUT/mount.md"; } >>"$REPORT"
else
    { echo; echo "## gca mount"; echo; echo "Not measured: no /dev/fuse on this machine."; } >>"$REPORT"
    # The mount's targets still have their rows in the closing table.
    printf '%s\tnot measured (no /dev/fuse)\tNO (not measured)\n' \
        "cat of a member through gca mount, fresh mount, against gca extract --stdout" \
        "grep -r over a fresh mount of /usr/include against gca test" >"$OUT/targets-mount.tsv"
fi

# gca browse: a member served beside gca cat, and the page in headless Chromium.
log "gca browse"
RUNS=$RUNS /usr/bin/python3 "$HERE/browse_speed.py" "$BUILD" "$OUT" >/dev/null
{ echo; cat "$OUT/browse.md"; } >>"$REPORT"

# The Python module: its stream and extractall beside gca's, and its memory.
log "Python module"
RUNS=$RUNS CORPUS=$CORPUS /usr/bin/python3 "$HERE/python_speed.py" "$BUILD" "$OUT" >/dev/null
{ echo; cat "$OUT/python.md"; } >>"$REPORT"

# The table of targets: the rows of every part of the report, in its order.
TARGETS_MD=$OUT/targets.md
{
    echo
    echo "## Targets"
    echo
    echo "Every target beside its figure (medians; other work shares the machine, load" \
        "$(cut -d' ' -f1-3 /proc/loadavg) at the end)."
    echo
    echo "| target | figure | met |"
    echo "| --- | --- | --- |"
    cat "$TARGETS" "$OUT/targets-mount.tsv" "$OUT/targets-python.tsv" 2>/dev/null |
        awk -F'\t' '{ printf "| %s | %s | %s |\n", $1, $2, $3 }'
} >"$TARGETS_MD"
cat "$TARGETS_MD" >>"$REPORT"

gnuplot -e "decode='$DECODE_DAT'; sizes='$SIZE_DAT'; output='$OUT/report.png'; runs='$RUNS'" \
    "$HERE/report.gp"
cat "$REPORT"
log "wrote $REPORT and $OUT/report.png"
