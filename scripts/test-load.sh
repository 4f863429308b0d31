#!/usr/bin/env bash
# test-load.sh RUNS COMMAND...: runs COMMAND (make test) RUNS times in a row
# while stress-ng keeps every core busy at nice 19, as a shared CI machine or
# a parallel build would, and stops stress-ng at the end whatever happens
# (the command failing, an interrupt, this script being told to end). Each
# run's time is printed; the status is the first failing run's.
#
# A test that waits for a time instead of a state fails here first. stress-ng
# runs in a process group of its own, ended as a group; its --timeout is a
# last resort should this script be killed before it can end it. A signal to
# this script alone takes effect once the running command has ended (Ctrl-C
# reaches both at once).
set -uo pipefail
runs=${1:?usage: test-load.sh RUNS COMMAND...}
shift
cores=$(nproc)

setsid nice -n 19 stress-ng --cpu "$cores" --timeout 6h --quiet >/dev/null 2>&1 &
stress=$!
sleep 1
kill -0 "$stress" 2>/dev/null || { echo "test-load: stress-ng did not start" >&2; exit 2; }
stop_stress() {
    kill -TERM -- "-$stress" 2>/dev/null
    wait "$stress" 2>/dev/null
}
trap stop_stress EXIT
trap 'exit 130' INT
trap 'exit 143' TERM
trap 'exit 129' HUP

status=0
for ((run = 1; run <= runs; run++)); do
    echo "test-load: run $run of $runs, with stress-ng on $cores cores at nice 19" >&2
    start=$(date +%s)
    "$@"
    status=$?
    echo "test-load: run $run took $(($(date +%s) - start)) s, status $status" >&2
    ((status == 0)) || break
done
exit $status
