#!/usr/bin/env bash
# Builds Hevoran and runs it against simulated modules on a virtual CAN bus of its own.
#   ./run.sh [program arguments...]     e.g. ./run.sh wuf   (skips the 3 s start-up wait)
# Without a desktop (no DISPLAY) the program runs on a virtual X server (Xvfb).
set -euo pipefail
cd "$(dirname "$0")"
./scripts/deps.sh
cmake -S . -B build -G Ninja -DCMAKE_BUILD_TYPE=Debug >/dev/null
# Only what the demo runs: the program, the driver library it loads and the simulated modules
# (./test.sh builds the tests and benchmarks).
cmake --build build --target hevoran kovilink hvsim

bus="hevoran-demo-$$"
# Hardware number 16 is the first plug-and-play interface: CAN line 0 takes it.
export HEVORAN_CANAPI="16=virtual:$bus"
# The demo keeps its settings apart from the operator's own.
export XDG_CONFIG_HOME="$PWD/build/demo-config"
settings="$XDG_CONFIG_HOME/tavr Morandik GmbH/Hevoran"
mkdir -p "$settings"
# USB interface (plug and play), 125 kbit/s, crate monitoring unit on, line 0.
[ -f "$settings/can.cfg" ] || printf '3\n0\n0\n125\n0\n1\n0\n0\n0\n' > "$settings/can.cfg"
# Where the simulated KRLP modules keep their nominal values (user definitions dialog).
[ -f "$settings/IndexList.txt" ] ||
  printf 'FVNominal0\t256\nFINominal0\t257\nUVNominal0\t258\nUINominal0\t259\n' > "$settings/IndexList.txt"
# The demo's own service access codes (one line per code: the key, a tab, the code).
[ -f "$settings/Access.cfg" ] || printf '%s\t%s\n' \
  KPV demo-kpv  KPZ demo-kpz  Identifier demo-ident  Bitrate demo-bitrate  Temperature demo-temp \
  UserDefinitions demo-userdef  WindowFlash demo-flash  WindowAdjustment demo-adjust \
  WindowSetup demo-setup  WindowChannels demo-channels  WindowNominals demo-nominals \
  CrateFlash demo-crateflash  CrateReset demo-cratereset  CrateDbtNmt demo-dbtnmt > "$settings/Access.cfg"
# Firmware files the demo modules take, where the update dialogs look first (folder Hex): one for
# the class-24 KRLP module (its file names start with R36M4_), one for the crate controller.
mkdir -p "$settings/Hex"
firmware() {  # file, start address, address bytes
  [ -f "$settings/Hex/$1" ] || srec_cat -generate "$2" "$(( $2 + 0x1000 ))" -repeat-string "Hevoran demo firmware " \
    -o "$settings/Hex/$1" -motorola -address-length="$3" -execution-start-address="$2" -line-termination=crlf
}
firmware R36M4_2.10.hex 0x010000 3
firmware KFP_4.10.hex 0x008000 3

# The demo rack's modules (one description a line; the tests read the same list).
modules=()
while IFS= read -r spec; do
  case "$spec" in '' | '#'*) continue ;; esac
  modules+=(--module "$spec")
done < sim/demo_modules.txt
if [ ! -x build/bin/hevoran ]; then
  echo "Simulated modules on virtual bus $bus; their traffic follows (Ctrl+C ends)."
  exec build/bin/hvsim --bus "$bus" --monitor "${modules[@]}"
fi

# The simulator's commands (sim/README.md) go through a named pipe in the demo folder:
#   echo "restart 41" > build/demo-config/hvsim-commands
# The script holds the pipe open for reading and writing, so each writer's end of input does not
# end the simulator's input.
commands="$XDG_CONFIG_HOME/hvsim-commands"
[ -p "$commands" ] || { rm -f "$commands"; mkfifo -m 600 "$commands"; }
exec 3<>"$commands"
build/bin/hvsim --bus "$bus" "${modules[@]}" <&3 &
sim=$!
exec 3<&-
trap 'kill $sim 2>/dev/null || true' EXIT
if [ -n "${DISPLAY:-}" ]; then
  build/bin/hevoran "$@"
else
  echo "No DISPLAY: running on a virtual X server."
  xvfb-run -a build/bin/hevoran "$@"
fi
