#!/usr/bin/env bash
# Runs the benchmark programs side by side with gforth-fast and C -O2 references, and writes
# bench/RESULTS.md: hyperfine medians, ratios, and callgrind host instructions per iteration.
# Usage: bench/run.sh [build-dir] (a Release build is best: cmake -DCMAKE_BUILD_TYPE=Release).
set -euo pipefail
here=$(cd "$(dirname "$0")" && pwd)
bin=$(cd "${1:-$here/../build}" && pwd)
out="$here/RESULTS.md"
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT

need=()
command -v gforth-fast >/dev/null || need+=(gforth)
command -v hyperfine >/dev/null || need+=(hyperfine)
command -v valgrind >/dev/null || need+=(valgrind)
command -v jq >/dev/null || need+=(jq)
command -v cc >/dev/null || need+=(gcc)
if [ ${#need[@]} -gt 0 ]; then
  sudo_cmd=""
  [ "$(id -u)" -ne 0 ] && sudo_cmd="sudo"
  $sudo_cmd apt-get update -qq
  DEBIAN_FRONTEND=noninteractive $sudo_cmd apt-get install -y -qq "${need[@]}" >/dev/null
fi

cp "$here"/*.tav "$here"/*.prog "$work"/ 2>/dev/null || true
cp "$here"/forth/*.fs "$work"/
for c in "$here"/ref/*.c; do cc -O2 -o "$work/$(basename "$c" .c).ref" "$c"; done

# The compile benchmark: a 6000-byte program, compiled 500 times by C at run time.
src=$(printf '1 2+L %.0s' $(seq 1000))
printf "[Compiling: a %d-byte program through C, 500 times.]\n('(%s)' 500(d m pG p''C L L L n:;)'D'TL)\n" \
  $((${#src} + 2)) "$src" >"$work/compile.tav"
compile_bytes=$(( (${#src} + 2) * 500 ))

prog_of() { [ -f "$work/$1.prog" ] && cat "$work/$1.prog" || echo tav86; }

# median NAME CMD...: hyperfine's median wall time in milliseconds.
median() {
  local name=$1
  shift
  (cd "$work" && hyperfine -N -w 2 -r "${RUNS:-10}" --export-json "$work/$name.json" "$*" \
    >/dev/null 2>&1)
  jq '.results[0].median * 1000' "$work/$name.json"
}

# instructions NAME PROG SOURCE [env]: callgrind's total host instruction count of one run.
instructions() {
  local name=$1 prog=$2 file=$3
  shift 3
  (cd "$work" && env "$@" valgrind --tool=callgrind --callgrind-out-file="$work/$name.cg" \
    "$bin/$prog" "$file" >/dev/null 2>&1)
  awk '/^summary:/ { print $2 }' "$work/$name.cg"
}

ratio() { awk -v a="$1" -v b="$2" 'BEGIN { printf "%.2f", (b > 0 ? a / b : 0) }'; }
ms() { awk -v a="$1" 'BEGIN { printf "%.1f", a }'; }

# Small versions of the three workloads for callgrind, and how many iterations each makes.
printf "(100(d 10000(d:;):;)'D'TL)\n" >"$work/loop_small.tav"
printf "{(1 2+;)a (10(d 10000(d @a L:;):;)'D'TL)}\n" >"$work/calls_small.tav"
printf "{(pG 1 N; pG d@f & d d@f +;)f (20@f#TL)}\n" >"$work/fib_small.tav"
declare -A iters=([loop]=1000000 [calls]=100000 [fib]=21891)

rows=()
notes=()
for name in loop calls fib; do
  prog=$(prog_of "$name")
  t_tav=$(median "$name-tav" "$bin/$prog $name.tav")
  t_int=$(median "$name-int" "env TAV_JIT=0 $bin/$prog $name.tav")
  t_fs=$(median "$name-fs" "gforth-fast $name.fs")
  t_c=$(median "$name-c" "$work/$name.ref")
  base=$(instructions startup "$prog" startup.tav)
  ir=$(instructions "$name" "$prog" "${name}_small.tav")
  ir_int=$(instructions "$name-int" "$prog" "${name}_small.tav" TAV_JIT=0)
  per=$(awk -v a="$ir" -v b="$base" -v n="${iters[$name]}" 'BEGIN { printf "%.0f", (a - b) / n }')
  per_int=$(awk -v a="$ir_int" -v b="$base" -v n="${iters[$name]}" 'BEGIN { printf "%.0f", (a - b) / n }')
  rows+=("| $name | $(ms "$t_tav") | $(ms "$t_int") | $(ms "$t_fs") | $(ms "$t_c") | $(ratio "$t_tav" "$t_fs")x | $(ratio "$t_tav" "$t_c")x | $per | $per_int |")
done

t_search=$(median search-tav "$bin/tav86 search.tav")
t_search_c=$(median search-c "$work/search.ref")
t_real=$(median real-tav "$bin/tav87 real.tav")
t_real_c=$(median real-c "$work/real.ref")
t_start=$(median startup-tav "$bin/tav86 startup.tav")
t_start_int=$(median startup-int "env TAV_JIT=0 $bin/tav86 startup.tav")
t_start_fs=$(median startup-fs "gforth-fast startup.fs")
t_compile=$(median compile-tav "$bin/tav86 compile.tav")
mbs=$(awk -v b="$compile_bytes" -v t="$t_compile" -v s="$t_start" \
  'BEGIN { printf "%.1f", (t > s ? b / ((t - s) / 1000) / 1e6 : 0) }')

{
  echo "# Benchmarks"
  echo
  echo "Made by \`bench/run.sh\` on $(date -u +%Y-%m-%d) ($(nproc) cores, $(uname -m)); hyperfine medians"
  echo "of ${RUNS:-10} runs in milliseconds, start-up included. \"interp.\" is the same program with"
  echo "TAV_JIT=0. Instructions are callgrind's host instructions per iteration (a step of the"
  echo "inner loop, a call, a call of fib) on smaller runs of the same program, start-up subtracted."
  echo
  echo "| workload | tav86 | interp. | gforth-fast | C -O2 | vs gforth | vs C | instr./iter. | interp. instr. |"
  echo "|---|---|---|---|---|---|---|---|---|"
  printf '%s\n' "${rows[@]}"
  echo
  echo "| other | tav | reference | ratio |"
  echo "|---|---|---|---|"
  echo "| workspace search (search.tav vs memmem) | $(ms "$t_search") | $(ms "$t_search_c") | $(ratio "$t_search" "$t_search_c")x |"
  echo "| tav87 real multiply-adds (real.tav vs C doubles) | $(ms "$t_real") | $(ms "$t_real_c") | $(ratio "$t_real" "$t_real_c")x |"
  echo "| start-up, \`()\` (interp. $(ms "$t_start_int")) vs gforth-fast | $(ms "$t_start") | $(ms "$t_start_fs") | $(ratio "$t_start" "$t_start_fs")x |"
  echo "| compile through C: $compile_bytes bytes of source | $(ms "$t_compile") | | $mbs MB/s |"
  if [ -f "$here/NOTES.md" ]; then
    echo
    cat "$here/NOTES.md"
  fi
} >"$out"
cat "$out"
