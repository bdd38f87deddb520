#!/usr/bin/env bash
# Checks that the layers of the program only call down: no file in app/models or app/bus includes
# a header of the GUI folders (app/windows, app/dialogs, app/shell, app/flash, app/crate). The
# models and the bus layer reach the GUI only through the seams the GUI installs at start-up
# (app/shell/Surroundings.h). Prints every upward include and fails when there is one.
#   scripts/check-layers.sh [ROOT]   (ROOT: the source tree, default: this script's tree)
set -euo pipefail
root="${1:-$(dirname "$0")/..}"
cd "$root"

lower=(app/models app/bus)
gui='windows|dialogs|shell|flash|crate'
found=0
for dir in "${lower[@]}"; do
  [ -d "$dir" ] || continue
  # Also with a relative path ("../windows/...") or in angle brackets.
  if grep -rnE --include='*.h' --include='*.hpp' --include='*.cpp' --include='*.cc' \
       "^[[:space:]]*#[[:space:]]*include[[:space:]]*[<\"](\.\./)*($gui)/" "$dir"; then
    found=1
  fi
done

if [ "$found" -ne 0 ]; then
  echo "check-layers: app/models and app/bus must not include the GUI ($gui);" \
       "reach it through ModelEnvironment, KrlpSurroundings, RegistryHost or the start-up seams." >&2
  exit 1
fi
echo "check-layers: app/models and app/bus include nothing of the GUI"
