#!/usr/bin/env bash
# The program against simulated I/O cards on a virtual X server: a click on card 0 of the map opens
# the I/O card window, "G" sets 250 V on all outputs, Ctrl+O switches them on; after a few seconds
# the window is saved as a picture.
#   bench/iocard/screenshot.sh [build folder] [picture]
# Needs xvfb-run, ImageMagick's import and convert, python3 with libXtst (xinput.py sends the input).
set -euo pipefail
here="$(cd "$(dirname "$0")" && pwd)"
build="${1:-$here/../../build}"
picture="${2:-$here/../../docs/window-iocard.png}"
export XDG_CONFIG_HOME="$(mktemp -d)"
trap 'rm -rf "$XDG_CONFIG_HOME"' EXIT
settings="$XDG_CONFIG_HOME/tavr Morandik GmbH/Hevoran"
mkdir -p "$settings"
printf '3\n0\n0\n125\n0\n0\n0\n0\n0\n' > "$settings/can.cfg"
bus="iocard-shot-$$"
"$build/bin/hvsim" --bus "$bus" --module class=5,addr=0,channels=8,vnom=500,inom=1000 \
  --module class=4,addr=9,channels=8,vnom=500,inom=1000 </dev/null >/dev/null 2>&1 &
sim=$!
trap 'kill $sim 2>/dev/null || true; rm -rf "$XDG_CONFIG_HOME"' EXIT
shot="$(mktemp --suffix=.png)"
HEVORAN_CANAPI="16=virtual:$bus" xvfb-run -a -s "-screen 0 1280x900x24" bash -c "
  '$build/bin/hevoran' wuf & pid=\$!
  sleep 10
  python3 '$here/../window16/xinput.py' click:120,70 sleep:2 g sleep:1 BackSpace BackSpace BackSpace BackSpace BackSpace \
    BackSpace BackSpace 2 5 0 Return sleep:1 ctrl:o sleep:6
  import -window root '$shot'
  kill \$pid; wait \$pid || true"
# The control window opens at the top left corner (no saved position).
convert "$shot" -crop 1056x640+0+0 +repage "$picture"
rm -f "$shot"
echo "saved $picture"
