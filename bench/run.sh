#!/usr/bin/env bash
# Runs each benchmark TAV program and its C reference side by side and prints the ratio of their
# times (best of three runs each). Usage: bench/run.sh [build-dir]
set -euo pipefail
here=$(cd "$(dirname "$0")" && pwd)
bin=$(cd "${1:-$here/../build}" && pwd)
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT

best_of_three() {  # prints the best wall time in seconds of running "$@"
  local best="" t0 t1 dt
  for _ in 1 2 3; do
    t0=$(date +%s%N)
    "$@" >/dev/null 2>&1 </dev/null || true
    t1=$(date +%s%N)
    dt=$(( (t1 - t0) / 1000 ))
    if [ -z "$best" ] || [ "$dt" -lt "$best" ]; then best=$dt; fi
  done
  echo "$best"
}

printf '%-12s %-7s %12s %12s %10s\n' benchmark program "tav (ms)" "C (ms)" ratio
for src in "$here"/*.tav; do
  name=$(basename "$src" .tav)
  prog=tav86
  [ -f "$here/$name.prog" ] && prog=$(cat "$here/$name.prog")
  args=()
  [ -f "$here/$name.args" ] && read -r -a args <"$here/$name.args"
  cc -O2 -o "$work/$name" "$here/ref/$name.c"
  cp "$src" "$work/"
  t_tav=$(cd "$work" && best_of_three "$bin/$prog" "$name.tav" "${args[@]}")
  t_ref=$(cd "$work" && best_of_three "$work/$name" "${args[@]}")
  ratio=$(awk -v a="$t_tav" -v b="$t_ref" 'BEGIN { printf "%.1f", (b > 0 ? a / b : 0) }')
  printf '%-12s %-7s %12.1f %12.1f %10s\n' "$name" "$prog" "$(awk -v x="$t_tav" 'BEGIN{print x/1000}')" \
    "$(awk -v x="$t_ref" 'BEGIN{print x/1000}')" "$ratio"
done
