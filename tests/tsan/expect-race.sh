#!/usr/bin/env bash
# ThreadSanitizer self-check: runs one planted test and passes only when the tool reports a data race
# through the given suppressions with `frame` in the report, so that a suppression or an option that
# hides races in our own code fails the run.
#   expect-race.sh SUPPRESSIONS FRAME PROGRAM [ARGS...]
set -uo pipefail
supp=$1 frame=$2
shift 2
out=$(TSAN_OPTIONS="${TSAN_OPTIONS:-} suppressions=$supp halt_on_error=0" "$@" 2>&1)
code=$?
report=$(printf '%s\n' "$out" | sed -n '/WARNING: ThreadSanitizer: data race/,/^SUMMARY: ThreadSanitizer/p')
if [ -z "$report" ]; then
  printf '%s\n' "$out" | tail -n 40
  echo "FAIL: no data race reported (exit code $code)" >&2
  exit 1
fi
if ! printf '%s\n' "$report" | grep -qF -- "$frame"; then
  printf '%s\n' "$report" | head -n 80
  echo "FAIL: a data race was reported, but none with $frame in it" >&2
  exit 1
fi
if [ "$code" -eq 0 ]; then
  echo "FAIL: the report did not fail the run" >&2
  exit 1
fi
echo "reported as expected: a data race with $frame (exit code $code)"
