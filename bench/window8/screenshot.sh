#!/usr/bin/env bash
# The program against simulated voltage-and-current modules on a virtual X server: a click on module 0 of the map
# opens the eight-channel window, "G" sets 1500 V on all channels, Ctrl+O switches them on; after a few seconds
# the window is saved as a picture.
#   bench/window8/screenshot.sh [build folder] [picture]
# Needs xvfb-run, ImageMagick's import and convert, python3 with libXtst (xinput.py sends the input).
set -euo pipefail
here="$(cd "$(dirname "$0")" && pwd)"
build="${1:-$here/../../build}"
picture="${2:-$here/../../docs/window-8ch.png}"
export XDG_CONFIG_HOME="$(mktemp -d)"
trap 'rm -rf "$XDG_CONFIG_HOME"' EXIT
settings="$XDG_CONFIG_HOME/tavr Morandik GmbH/Hevoran"
mkdir -p "$settings"
printf '3\n0\n0\n125\n0\n0\n0\n0\n0\n' > "$settings/can.cfg"
bus="window8-shot-$$"
"$build/bin/hvsim" --bus "$bus" --module class=6,addr=0,channels=8,vnom=3000,inom=1000,ramp=500 \
  --module class=6,addr=9,channels=8,vnom=3000,inom=1000 </dev/null >/dev/null 2>&1 &
sim=$!
trap 'kill $sim 2>/dev/null || true; rm -rf "$XDG_CONFIG_HOME"' EXIT
shot="$(mktemp --suffix=.png)"
HEVORAN_CANAPI="16=virtual:$bus" xvfb-run -a -s "-screen 0 1280x900x24" bash -c "
  '$build/bin/hevoran' wuf & pid=\$!
  sleep 10
  python3 '$here/../window16/xinput.py' click:120,70 sleep:2 g sleep:1 BackSpace BackSpace BackSpace BackSpace BackSpace \
    BackSpace BackSpace 1 5 0 0 Return sleep:1 ctrl:o sleep:6
  import -window root '$shot'
  kill \$pid; wait \$pid || true"
# The control window opens at the top left corner (no saved position).
convert "$shot" -crop 902x522+0+0 +repage "$picture"
rm -f "$shot"
echo "saved $picture"
