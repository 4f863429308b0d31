#!/bin/sh
# Runs every fuzz target of build/fuzz for a bounded time, one after another:
#   scripts/run-fuzzers.sh [-s] SECONDS [TARGET...]
# Each starts from its writer-made seeds (build/fuzz/seeds/<target>) and the
# corpus it has grown in earlier runs (build/fuzz/corpus/<target>). With -s it
# starts from the seeds alone and keeps nothing it finds: a short run then
# spends its time fuzzing, not replaying a large corpus. A crash, leak or
# timeout stops the run; the input that caused it is left in
# build/fuzz/artifacts/ and the fuzzer's report is printed.
set -eu
seeds_only=0
if [ "${1:-}" = "-s" ]; then
    seeds_only=1
    shift
fi
seconds=$1
shift
dir=build/fuzz
# Every target fuzz/CMakeLists.txt defines, as its configuration listed them.
targets=${*:-$(cat "$dir/fuzz-targets.txt")}
mkdir -p "$dir/artifacts"
scratch=$(mktemp -d)
trap 'rm -rf "$scratch"' EXIT
total=0
for t in $targets; do
    corpus="$dir/corpus/$t"
    [ $seeds_only -eq 1 ] && corpus="$scratch/$t"
    mkdir -p "$corpus"
    log="$dir/$t.log"
    # The editing commands print why an edit of a broken archive failed: one
    # line per input, kept out of the log (the fuzzer's own reports stay).
    quiet=
    [ "$t" = fuzz_edit ] && quiet=-close_fd_mask=2
    if ! "$dir/$t" -max_total_time="$seconds" -timeout=60 -rss_limit_mb=2048 $quiet \
        -dict=fuzz/gca.dict -print_final_stats=1 -artifact_prefix="$dir/artifacts/$t-" \
        "$corpus" "$dir/seeds/$t" >"$log" 2>&1; then
        tail -n 60 "$log"
        echo "$t: failure; the input is in $dir/artifacts/" >&2
        exit 1
    fi
    runs=$(sed -n 's/^stat::number_of_executed_units: *//p' "$log")
    total=$((total + runs))
    echo "$t: $runs executions in $seconds s, no failure"
done
echo "fuzzing: $total executions in all"
