#!/usr/bin/env bash
# Starts a program, waits, and passes if it is still running (it did not crash or
# quit on start-up); then ends it.
"$1" & pid=$!
sleep 3
if ! kill -0 $pid 2>/dev/null; then wait $pid; echo "$1 ended early with status $?"; exit 1; fi
kill -TERM $pid; wait $pid 2>/dev/null
exit 0
