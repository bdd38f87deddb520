#!/usr/bin/env bash
# Builds Hevoran and runs it against simulated modules on a virtual CAN bus of its own.
#   ./run.sh [program arguments...]     e.g. ./run.sh wuf   (skips the 3 s start-up wait)
# Without a desktop (no DISPLAY) the program runs on a virtual X server (Xvfb).
set -euo pipefail
cd "$(dirname "$0")"
./scripts/deps.sh
cmake -S . -B build -G Ninja -DCMAKE_BUILD_TYPE=Debug >/dev/null
cmake --build build

bus="hevoran-demo-$$"
# Hardware number 16 is the first plug-and-play interface: CAN line 0 takes it.
export HEVORAN_CANAPI="16=virtual:$bus"
# The demo keeps its settings apart from the operator's own.
export XDG_CONFIG_HOME="$PWD/build/demo-config"
settings="$XDG_CONFIG_HOME/tavr Morandik GmbH/Hevoran"
mkdir -p "$settings"
# USB interface (plug and play), 125 kbit/s, line 0.
[ -f "$settings/can.cfg" ] || printf '3\n0\n0\n125\n0\n0\n0\n0\n0\n' > "$settings/can.cfg"

modules=(
  --module class=0,addr=0,channels=16,vnom=3000,inom=3000
  --module class=0,addr=1,channels=16,vnom=6000,inom=1000
  --module class=0,addr=9,channels=16,vnom=3000,inom=3000
)
if [ ! -x build/bin/hevoran ]; then
  echo "Simulated modules on virtual bus $bus; their traffic follows (Ctrl+C ends)."
  exec build/bin/hvsim --bus "$bus" --monitor "${modules[@]}"
fi

build/bin/hvsim --bus "$bus" "${modules[@]}" </dev/null &
sim=$!
trap 'kill $sim 2>/dev/null || true' EXIT
if [ -n "${DISPLAY:-}" ]; then
  build/bin/hevoran "$@"
else
  echo "No DISPLAY: running on a virtual X server."
  xvfb-run -a build/bin/hevoran "$@"
fi
