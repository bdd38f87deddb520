#!/usr/bin/env bash
# Builds the fuzz targets (clang, AddressSanitizer and UndefinedBehaviorSanitizer) in build-fuzz/ and
# runs each for a given time.
#   scripts/fuzz.sh [-t SECONDS] [-j JOBS] [TARGET...]   every target (or the ones named), 60 s each
#   scripts/fuzz.sh --list                               the targets
#   scripts/fuzz.sh --tests [CTEST ARGS...]              the test suite in the same build
# A target's corpus grows in build-fuzz/corpus/<target> (seeded from fuzz/seeds/<target>); what it
# finds is written to build-fuzz/findings/<target>/ and the run goes on with the next target.
# The exit status is 1 when any target found something.
set -euo pipefail
cd "$(dirname "$0")/.."
seconds=60
jobs=4
targets=()
mode=fuzz
while [ $# -gt 0 ]; do
  case "$1" in
    -t) seconds="$2"; shift 2 ;;
    -j) jobs="$2"; shift 2 ;;
    --list) mode=list; shift ;;
    --tests) mode=tests; shift; break ;;
    -h|--help) sed -n '2,10p' "$0"; exit 0 ;;
    -*) echo "usage: $0 [-t SECONDS] [-j JOBS] [TARGET...] | --list | --tests [CTEST ARGS]" >&2; exit 2 ;;
    *) targets+=("$1"); shift ;;
  esac
done

all=()
for d in fuzz/seeds/*/; do all+=("$(basename "$d")"); done
if [ "$mode" = list ]; then printf '%s\n' "${all[@]}"; exit 0; fi
[ ${#targets[@]} -eq 0 ] && targets=("${all[@]}")

./scripts/deps.sh
command -v clang++ >/dev/null || { echo "fuzzing needs clang (apt-get install clang)" >&2; exit 2; }
dir=build-fuzz
CC=clang CXX=clang++ cmake -S . -B "$dir" -G Ninja -DCMAKE_BUILD_TYPE=Debug -DHEVORAN_FUZZ=ON >/dev/null
export QT_QPA_PLATFORM=offscreen
# The sanitizers stop at the first fault and say where.
export ASAN_OPTIONS="${ASAN_OPTIONS:-abort_on_error=1:detect_leaks=1}"
export UBSAN_OPTIONS="${UBSAN_OPTIONS:-print_stacktrace=1:halt_on_error=1}"

if [ "$mode" = tests ]; then
  cmake --build "$dir" -j "$jobs"
  export XDG_RUNTIME_DIR="$(mktemp -d /tmp/hevoran-test.XXXXXX)"
  trap 'rm -rf "$XDG_RUNTIME_DIR"' EXIT
  ctest --test-dir "$dir" --output-on-failure -j "$jobs" "$@"
  exit
fi

cmake --build "$dir" -j "$jobs" --target "${targets[@]}"
status=0
for t in "${targets[@]}"; do
  corpus="$dir/corpus/$t"
  findings="$dir/findings/$t"
  mkdir -p "$corpus" "$findings"
  echo "== $t: ${seconds} s"
  if "$dir/bin/$t" -max_total_time="$seconds" -timeout=10 -rss_limit_mb=4096 -print_final_stats=1 \
       -artifact_prefix="$findings/" "$corpus" "fuzz/seeds/$t" > "$dir/findings/$t.log" 2>&1; then
    grep -E '^stat::number_of_executed_units|^Done' "$dir/findings/$t.log" | tr '\n' ' '; echo
  else
    status=1
    echo "   FOUND something: $(ls "$findings" | head -1) (log: $dir/findings/$t.log)"
    grep -m1 -E 'ERROR: |runtime error|deadly signal|timeout' "$dir/findings/$t.log" || true
  fi
done
exit $status
