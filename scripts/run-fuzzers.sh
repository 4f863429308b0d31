#!/bin/sh
# Runs every fuzz target of build/fuzz for a bounded time, one after another:
#   scripts/run-fuzzers.sh [-s] [-j N] SECONDS [TARGET...]
# Each starts from its writer-made seeds (build/fuzz/seeds/<target>), the
# inputs that once found a fault (fuzz/regressions/<target>, replayed by every
# run, the short one of make test too) and the corpus it has grown in earlier
# runs (build/fuzz/corpus/<target>). With -s it
# starts from the seeds alone and keeps nothing it finds: a short run then
# spends its time fuzzing, not replaying a large corpus. With -j N each target
# runs in N processes at once over the one corpus (each takes up what the
# others add), so a run takes as long as with one and does N times the
# executions; the count reported per target is the sum over its processes'
# logs (build/fuzz/<target>.<k>.log; build/fuzz/<target>.log for one). A
# crash, leak or timeout stops the run (the target's other processes are
# stopped); the input that caused it is left in build/fuzz/artifacts/ and the
# fuzzer's report is printed.
set -eu
seeds_only=0
jobs=1
while [ $# -gt 0 ]; do
    case $1 in
    -s) seeds_only=1 ;;
    -j) jobs=${2:?-j needs a count}; shift ;;
    -j*) jobs=${1#-j} ;;
    *) break ;;
    esac
    shift
done
case $jobs in
'' | *[!0-9]* | 0) echo "run-fuzzers.sh: -j wants a count of 1 or more, not '$jobs'" >&2; exit 2 ;;
esac
seconds=$1
shift
dir=build/fuzz
# Every target fuzz/CMakeLists.txt defines, as its configuration listed them.
targets=${*:-$(cat "$dir/fuzz-targets.txt")}
mkdir -p "$dir/artifacts"
scratch=$(mktemp -d)
pids=
trap 'for p in $pids; do kill "$p" 2>/dev/null || true; done; rm -rf "$scratch"' EXIT
# The log of process k of target t.
log_of() {
    if [ "$jobs" -eq 1 ]; then echo "$dir/$1.log"; else echo "$dir/$1.$2.log"; fi
}
total=0
for t in $targets; do
    corpus="$dir/corpus/$t"
    [ $seeds_only -eq 1 ] && corpus="$scratch/$t"
    mkdir -p "$corpus"
    regressions=
    [ -d "fuzz/regressions/$t" ] && regressions="fuzz/regressions/$t"
    # The editing commands print why an edit of a broken archive failed: one
    # line per input, kept out of the log (the fuzzer's own reports stay).
    quiet=
    [ "$t" = fuzz_edit ] && quiet=-close_fd_mask=2
    # Several processes over one corpus read again what the others wrote.
    reload=
    [ "$jobs" -gt 1 ] && reload=-reload=1
    pids=
    k=1
    while [ $k -le "$jobs" ]; do
        "$dir/$t" -max_total_time="$seconds" -timeout=60 -rss_limit_mb=2048 $quiet $reload \
            -dict=fuzz/gca.dict -print_final_stats=1 -artifact_prefix="$dir/artifacts/$t-" \
            "$corpus" "$dir/seeds/$t" $regressions >"$(log_of "$t" $k)" 2>&1 &
        pids="$pids $!"
        k=$((k + 1))
    done
    # Waits for the processes in the order they started; the first that
    # failed stops the others.
    failed=0
    k=1
    for p in $pids; do
        if ! wait "$p"; then
            if [ $failed -eq 0 ]; then
                failed=$k
                for q in $pids; do kill "$q" 2>/dev/null || true; done
            fi
        fi
        k=$((k + 1))
    done
    pids=
    if [ $failed -ne 0 ]; then
        tail -n 60 "$(log_of "$t" $failed)"
        echo "$t: failure; the input is in $dir/artifacts/" >&2
        exit 1
    fi
    runs=0
    k=1
    while [ $k -le "$jobs" ]; do
        n=$(sed -n 's/^stat::number_of_executed_units: *//p' "$(log_of "$t" $k)")
        runs=$((runs + ${n:-0}))
        k=$((k + 1))
    done
    total=$((total + runs))
    if [ "$jobs" -eq 1 ]; then
        echo "$t: $runs executions in $seconds s, no failure"
    else
        echo "$t: $runs executions in $seconds s by $jobs processes, no failure"
    fi
done
echo "fuzzing: $total executions in all"
