#!/usr/bin/env bash
# The ThreadSanitizer suppressions name Qt's own functions only, so that no race in our code is hidden:
# every rule is race_top: (a race: rule matches any frame of either stack, and so hides every race of
# ours that runs below a frame of Qt), and no rule matches a function of our programs and libraries
# (moc's functions included), one of their file names or one of our source files.
#   check-suppressions.sh SUPPRESSIONS SOURCE_DIR BINARY...
set -euo pipefail
supp=$1 sources=$2
shift 2
own=$(mktemp)
trap 'rm -f "$own"' EXIT
for b in "$@"; do
  nm -C --defined-only "$b" | awk '$2 ~ /^[TtWw]$/ { sub(/^[^ ]* [^ ]* /, ""); print }'
  basename "$b"
done >"$own"
(cd "$sources" && find app canapi kovilink sim tests -name '*.cpp' -o -name '*.h' -o -name '*.c') >>"$own"
[ "$(wc -l <"$own")" -gt 1000 ] || { echo "FAIL: too few of our own names found" >&2; exit 1; }

# A suppression template as the tool reads it: * is any text, ^ and $ anchor it, else it may match
# anywhere in the name.
template_regex() {
  local t=$1 head="" tail=""
  [ "${t:0:1}" = "^" ] && head="^" && t=${t:1}
  [ "${t: -1}" = "$" ] && tail="$" && t=${t%?}
  t=$(printf '%s' "$t" | sed -e 's/[][\.(){}+?|^$]/\\&/g' -e 's/\*/.*/g')
  printf '%s%s%s' "$head" "$t" "$tail"
}

fail=0 rules=0
while IFS= read -r line || [ -n "$line" ]; do
  line=${line%%#*}
  line=$(printf '%s' "$line" | tr -d '[:space:]')
  [ -z "$line" ] && continue
  rules=$((rules + 1))
  case $line in
    race_top:?*) ;;
    *) echo "FAIL: '$line' is no race_top: rule" >&2; fail=1; continue ;;
  esac
  hits=$(grep -E -- "$(template_regex "${line#race_top:}")" "$own" | head -n 3 || true)
  if [ -n "$hits" ]; then
    echo "FAIL: '$line' matches our own:" >&2
    printf '%s\n' "$hits" | sed 's/^/  /' >&2
    fail=1
  fi
done <"$supp"
[ "$fail" -eq 0 ] && echo "$rules rule(s), each race_top: on Qt's own functions only"
exit "$fail"
