#!/usr/bin/env bash
# Runs the layer check on the tree `upward`: it must fail and name each upward include and each line
# of code outside the shell that names a main window timer or label, and only those.
set -u
checker="$1"
tree="$2"
if out=$("$checker" "$tree" 2>&1); then
  echo "the check passed a tree with upward includes:"; echo "$out"; exit 1
fi
upward=(app/models/Upward.h:3: app/bus/Upward.cpp:2: app/bus/Upward.cpp:3:
        app/dialogs/Upward.cpp:3: app/dialogs/Upward.cpp:4: app/dialogs/Upward.cpp:5: app/dialogs/Upward.cpp:6:
        app/flash/Upward.cpp:3: app/flash/Upward.cpp:4: app/flash/Upward.cpp:5:
        app/crate/Upward.cpp:3: app/crate/Upward.cpp:4:
        app/windows/Upward.cpp:3: app/windows/Upward.cpp:4:
        app/forms/Upward.h:3:
        app/dialogs/MainWindowParts.cpp:3: app/dialogs/MainWindowParts.cpp:5: app/dialogs/MainWindowParts.cpp:6:)
for want in "${upward[@]}"; do
  grep -qF "$want" <<<"$out" || { echo "not named: $want"; echo "$out"; exit 1; }
done
# Includes that call down (or stay in their folder) are never named.
allowed=(Allowed app/bus/Upward.cpp:4: app/dialogs/Upward.cpp:2: app/dialogs/Upward.cpp:7:
         app/flash/Upward.cpp:2: app/flash/Upward.cpp:6: app/crate/Upward.cpp:2: app/crate/Upward.cpp:5:
         app/windows/Upward.cpp:2: app/windows/Upward.cpp:5: app/windows/Upward.cpp:6: app/forms/Upward.h:2:
         app/dialogs/MainWindowParts.cpp:4: app/dialogs/MainWindowParts.cpp:7: app/shell/Allowed.cpp:3:)
for not in "${allowed[@]}"; do
  if grep -qF "$not" <<<"$out"; then
    echo "an allowed include was named: $not"; echo "$out"; exit 1
  fi
done
echo "upward includes and main window parts named"
