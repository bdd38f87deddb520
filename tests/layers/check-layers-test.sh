#!/usr/bin/env bash
# Runs the layer check on the tree `upward`: it must fail and name each upward include, and only those.
set -u
checker="$1"
tree="$2"
if out=$("$checker" "$tree" 2>&1); then
  echo "the check passed a tree with upward includes:"; echo "$out"; exit 1
fi
for want in app/models/Upward.h:3: app/bus/Upward.cpp:2: app/bus/Upward.cpp:3:; do
  grep -qF "$want" <<<"$out" || { echo "not named: $want"; echo "$out"; exit 1; }
done
if grep -qE 'Allowed|Upward.cpp:4:' <<<"$out"; then
  echo "an allowed include was named:"; echo "$out"; exit 1
fi
echo "upward includes named"
