#!/usr/bin/env bash
# The picture script's module list: the demo rack is read from sim/demo_modules.txt as data, line by
# line (comments, blank lines and a carriage return left out, a last line without its line end
# kept), and nothing else is run: not ./run.sh, not the package check, not a command written in
# the list; no settings folder is touched.
#   screenshot_modules_test.sh SCREENSHOT_SCRIPT
set -euo pipefail
script="$1"
repo="$(cd "$(dirname "$script")/.." && pwd)"
work="$(mktemp -d)"
trap 'rm -rf "$work"' EXIT
clone="$work/clone"
mkdir -p "$clone/bench" "$clone/sim" "$clone/scripts" "$work/home" "$work/config"
cp "$script" "$clone/bench/screenshot.sh"
for f in run.sh scripts/deps.sh; do
  printf '#!/bin/sh\ntouch "%s/ran-%s"\n' "$work" "$(basename "$f")" > "$clone/$f"
  chmod +x "$clone/$f"
done
{
  printf '# the rack\n\n'
  printf 'class=0,addr=0,channels=16\r\n'
  printf '  # not a comment: the line is passed as it is\n'
  printf 'class=4,addr=32 $(touch %s/ran-list); touch %s/ran-list2\n' "$work" "$work"
  printf 'class=crate,addr=1,block=4'
} > "$clone/sim/demo_modules.txt"

HOME="$work/home" XDG_CONFIG_HOME="$work/config" bash "$clone/bench/screenshot.sh" modules > "$work/out"
expected="$work/expected"
{
  printf '%s\n' --module 'class=0,addr=0,channels=16'
  printf '%s\n' --module '  # not a comment: the line is passed as it is'
  printf '%s\n' --module "class=4,addr=32 \$(touch $work/ran-list); touch $work/ran-list2"
  printf '%s\n' --module 'class=crate,addr=1,block=4'
} > "$expected"
fail=0
if ! cmp -s "$work/out" "$expected"; then
  echo "module list differs:"; diff "$expected" "$work/out" || true; fail=1
fi
if ls "$work"/ran-* >/dev/null 2>&1; then
  echo "ran what it should only have read: $(cd "$work" && ls ran-*)"; fail=1
fi
if [ -n "$(find "$work/home" "$work/config" -mindepth 1)" ]; then
  echo "touched a settings folder:"; ls -AR "$work/home" "$work/config"; fail=1
fi

# The demo rack itself: every module description of the list reaches the simulator's arguments.
bash "$script" modules | awk 'NR % 2 == 0' > "$work/real"
grep -v -e '^#' -e '^$' "$repo/sim/demo_modules.txt" > "$work/real-expected"
if ! cmp -s "$work/real" "$work/real-expected"; then
  echo "the demo rack's list differs:"; diff "$work/real-expected" "$work/real" || true; fail=1
fi
exit $fail
