#!/bin/sh
# Runs a command with one wine server kept up for its whole length:
#   scripts/wine-session.sh COMMAND [ARG...]
# ctest starts dozens of wine programs at once. Without a server that outlives
# each of them, a program may start while the prefix is still being created or
# while the last server is shutting down, and fail before it runs ("chdir to
# .../server-...: No such file or directory"). So a persistent server is
# started first and the prefix is brought up under it, with the services wine
# starts (which live as long as the server) holding /dev/null rather than the
# output of the first test, which ctest would otherwise wait on for ever.
set -u
: "${WINEPREFIX:?WINEPREFIX must name the prefix}"
export WINEPREFIX
mkdir -p "$WINEPREFIX"
wineserver -p
wineboot -i </dev/null >/dev/null 2>&1
status=0
"$@" || status=$?
wineserver -k 2>/dev/null
wineserver -w
exit $status
