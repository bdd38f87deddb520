#!/usr/bin/env bash
# ./run.sh on a fresh clone builds only what the demo runs. Stand-ins for cmake, the package check
# and the two programs record what the script asks for; the build must name exactly the program,
# the driver library and the simulator.
set -euo pipefail
script="$1"
work="$(mktemp -d)"
trap 'rm -rf "$work"' EXIT
mkdir -p "$work/clone/scripts" "$work/tools"
cp "$script" "$work/clone/run.sh"
mkdir -p "$work/clone/sim" && cp "$(dirname "$script")/sim/demo_modules.txt" "$work/clone/sim/"
printf '#!/bin/sh\nexit 0\n' > "$work/clone/scripts/deps.sh"
cat > "$work/tools/cmake" <<'STUB'
#!/bin/sh
echo "$*" >> "$CALLS"
case " $* " in
  *" --build "*)
    mkdir -p build/bin
    for p in hevoran hvsim; do printf '#!/bin/sh\nexit 0\n' > "build/bin/$p"; chmod +x "build/bin/$p"; done ;;
esac
STUB
chmod +x "$work/clone/scripts/deps.sh" "$work/tools/cmake"

CALLS="$work/calls" DISPLAY=:99 PATH="$work/tools:$PATH" bash "$work/clone/run.sh" >/dev/null

builds="$(grep -e '--build' "$work/calls" || true)"
[ "$(printf '%s\n' "$builds" | wc -l)" -eq 1 ] || { echo "expected one build, got: $builds"; exit 1; }
targets="$(printf '%s\n' "$builds" | tr ' ' '\n' | awk '$0 == "--target" { t = 1; next } /^-/ { t = 0 } t { print }' | sort | tr '\n' ' ')"
if [ "$targets" != "hevoran hvsim kovilink " ]; then
  echo "run.sh builds: $builds"
  echo "targets: '${targets}' (expected the program, the driver library and the simulator only)"
  exit 1
fi
