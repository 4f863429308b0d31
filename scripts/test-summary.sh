#!/bin/sh
# test-summary.sh LOG...: one closing line over the ctest logs of the suites
# that make test ran, counted test program by test program, and the fuzz
# targets (each one a passed check when it ran out its time without a finding).
set -eu
passed=0
failed=0
for log in "$@"; do
    line=$(grep -E 'tests passed, [0-9]+ tests failed out of [0-9]+' "$log" | tail -n 1)
    [ -n "$line" ] || { echo "test-summary: no ctest result in $log" >&2; exit 1; }
    total=$(echo "$line" | sed -E 's/.*out of ([0-9]+).*/\1/')
    bad=$(echo "$line" | sed -E 's/.*tests passed, ([0-9]+) tests failed.*/\1/')
    passed=$((passed + total - bad))
    failed=$((failed + bad))
done
fuzzed=$(grep -c 'executions in .* no failure' build/fuzz/fuzz-summary.log 2>/dev/null || true)
passed=$((passed + ${fuzzed:-0}))
echo "$passed passed, $failed failed"
