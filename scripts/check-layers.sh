#!/usr/bin/env bash
# Checks that the layers of the program only call down. One floor at a time:
#   shell                      the main window: creates the forms, implements the forms seam
#   windows, crate             control windows, crate monitoring
#   flash, dialogs             firmware dialogs, service and bus dialogs (flash may use a dialog)
#   forms                      the program's forms seam (ProgramForms), declared below the dialogs
#   models, bus                families, request loop, registry: no GUI at all
# The models and the bus layer reach the GUI only through the seams the GUI installs at start-up
# (app/shell/Surroundings.h); the GUI folders reach the program's windows only through the forms
# seam (app/forms/ProgramForms.h). Prints every upward include and fails when there is one.
# The main window's timers and status lines stay with the main window: no code outside app/shell
# names them (LogOnTimer, LogOnSlow, ReadStatTimer, GesStatTimer, StatLabel1 to 3) or a seam
# accessor that would hand them out; what a caller needs of them it asks the seams for
# (StopMainTimers, MainTimersPause, ShowBusStatus, ShowMainStatus). Comments may name them.
#   scripts/check-layers.sh [ROOT]   (ROOT: the source tree, default: this script's tree)
set -euo pipefail
root="${1:-$(dirname "$0")/..}"
cd "$root"

# folder : the folders it must not include
rules=(
  "app/models:windows|dialogs|shell|flash|crate|forms"
  "app/bus:windows|dialogs|shell|flash|crate|forms"
  "app/forms:windows|dialogs|shell|flash|crate"
  "app/dialogs:windows|shell|flash|crate"
  "app/flash:windows|shell|crate"
  "app/crate:windows|shell"
  "app/windows:shell|crate"
)

found=0
for rule in "${rules[@]}"; do
  dir="${rule%%:*}"
  banned="${rule#*:}"
  [ -d "$dir" ] || continue
  # Also with a relative path ("../windows/...") or in angle brackets.
  if grep -rnE --include='*.h' --include='*.hpp' --include='*.cpp' --include='*.cc' \
       "^[[:space:]]*#[[:space:]]*include[[:space:]]*[<\"](\.\./)*($banned)/" "$dir"; then
    echo "check-layers: $dir must not include $banned" >&2
    found=1
  fi
done

# The main window's timers and labels, and accessors that would hand them out through a seam.
main_parts='\<(LogOnTimer|LogOnSlow|ReadStatTimer|GesStatTimer|StatLabel[123]|MainStatusTimer|MainLogOnTimer|BusStatusLabel|MainWindowTimers)\>|Forms\(\)[[:space:]]*\.[[:space:]]*(Timers|Labels)\('
named=0
while IFS= read -r -d '' file; do
  # Code only: what follows // is a comment.
  if hits=$(sed 's://.*$::' "$file" | grep -nE "$main_parts"); then
    sed "s|^|$file:|" <<<"$hits"
    named=1
  fi
done < <(find app -path app/shell -prune -o -type f \( -name '*.h' -o -name '*.cpp' \) -print0 2>/dev/null)
if [ "$named" -ne 0 ]; then
  echo "check-layers: code outside app/shell names a timer or status line of the main window; ask the" \
       "seams for what it means instead (models::StopMainTimers, MainTimersPause, ShowBusStatus," \
       "ShowMainStatus)." >&2
  found=1
fi

if [ "$found" -ne 0 ]; then
  echo "check-layers: an include points up or a main window part is named outside the shell. The models and the bus layer reach the GUI through" \
       "ModelEnvironment, KrlpSurroundings, RegistryHost or the start-up seams; dialogs, firmware" \
       "dialogs, crate windows and control windows reach the program's windows through" \
       "forms/ProgramForms.h." >&2
  exit 1
fi
echo "check-layers: every include calls down; no main window part is named outside the shell"
