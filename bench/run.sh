#!/usr/bin/env bash
# Runs the benchmarks side by side and writes bench/RESULTS.md: the loop, call, recursion, search,
# start-up and compile workloads against gforth-fast and C -O2, and the general programs of
# bench/progs against gforth-fast, LuaJIT, CPython and C -O2, translated and with TAV_JIT=0, with
# hyperfine medians, every ratio and callgrind host-instruction counts.
# Usage: bench/run.sh [--quick] [build-dir]   (a Release build is best: -DCMAKE_BUILD_TYPE=Release)
#   --quick: every program once on its small test size, outputs checked, nothing counted; the
#   table is printed and bench/RESULTS.md is left alone. A smoke check of a few seconds.
# RUNS sets the runs per median (default 10 for the workloads, 5 for the programs).
set -euo pipefail
quick=0
if [ "${1:-}" = --quick ]; then
  quick=1
  shift
fi
here=$(cd "$(dirname "$0")" && pwd)
bin=$(cd "${1:-$here/../build}" && pwd)
out="$here/RESULTS.md"
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
[ $quick = 1 ] && out="$work/RESULTS.md"
started=$(date +%s)

need=()
command -v gforth-fast >/dev/null || need+=(gforth)
command -v luajit >/dev/null || need+=(luajit)
[ -x /usr/bin/python3 ] || command -v python3 >/dev/null || need+=(python3)
command -v hyperfine >/dev/null || need+=(hyperfine)
command -v valgrind >/dev/null || need+=(valgrind)
command -v jq >/dev/null || need+=(jq)
command -v cc >/dev/null || need+=(gcc)
[ -x /usr/bin/time ] || need+=(time)
if [ ${#need[@]} -gt 0 ]; then
  sudo_cmd=""
  [ "$(id -u)" -ne 0 ] && sudo_cmd="sudo"
  $sudo_cmd apt-get update -qq
  DEBIAN_FRONTEND=noninteractive $sudo_cmd apt-get install -y -qq "${need[@]}" >/dev/null
fi
# Debian's CPython where it is there, so that every machine measures the same interpreter.
py=/usr/bin/python3
[ -x "$py" ] || py=$(command -v python3)
# The recursive programs nest some thousands of calls deep: room for both of Forth's stacks.
forth="gforth-fast -d 1M -r 1M"

cp "$here"/*.tav "$here"/*.prog "$work"/ 2>/dev/null || true
cp "$here"/forth/*.fs "$work"/
for c in "$here"/ref/*.c; do cc -O2 -o "$work/$(basename "$c" .c).ref" "$c"; done
cp "$here"/progs/* "$work"/
for c in "$here"/progs/*.c; do cc -O2 -o "$work/$(basename "$c" .c).cref" "$c"; done

prog_of() { [ -f "$work/$1.prog" ] && cat "$work/$1.prog" || echo tav86; }

work_runs=${RUNS:-10}
prog_runs=${RUNS:-5}
# median NAME CMD...: hyperfine's median wall time in milliseconds, over $runs runs.
runs=$work_runs
median() {
  local name=$1
  shift
  local warm=2
  [ $quick = 1 ] && runs=1 warm=0
  (cd "$work" && hyperfine -N -w "$warm" -r "$runs" --export-json "$work/$name.json" "$*" \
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

trim() { sed -e 's/^[[:space:]]*//' -e 's/[[:space:]]*$//' <<<"$1"; }
# rss CMD...: the largest resident size of one run in KB.
rss() {
  (cd "$work" && /usr/bin/time -f %M -o "$work/rss.txt" "$@" >/dev/null 2>&1) || true
  tail -n 1 "$work/rss.txt"
}
ratio() { awk -v a="$1" -v b="$2" 'BEGIN { printf "%.2f", (b > 0 ? a / b : 0) }'; }
ms() { awk -v a="$1" 'BEGIN { printf "%.1f", a }'; }

rows=()
if [ $quick = 0 ]; then
  # The compile benchmark: a 6000-byte program, compiled 500 times by C at run time.
  src=$(printf '1 2+L %.0s' $(seq 1000))
  printf "[Compiling: a %d-byte program through C, 500 times.]\n('(%s)' 500(d m pG p''C L L L n:;)'D'TL)\n" \
    $((${#src} + 2)) "$src" >"$work/compile.tav"
  compile_bytes=$(((${#src} + 2) * 500))

  # Small versions of the three workloads for callgrind, and how many iterations each makes.
  printf "(100(d 10000(d:;):;)'D'TL)\n" >"$work/loop_small.tav"
  printf "{(1 2+;)a (10(d 10000(d @a L:;):;)'D'TL)}\n" >"$work/calls_small.tav"
  printf "{(pG 1 N; pG d@f & d d@f +;)f (20@f#TL)}\n" >"$work/fib_small.tav"
  declare -A iters=([loop]=1000000 [calls]=100000 [fib]=21891)

  base=$(instructions startup tav86 startup.tav)
  for name in loop calls fib; do
    prog=$(prog_of "$name")
    t_tav=$(median "$name-tav" "$bin/$prog $name.tav")
    t_int=$(median "$name-int" "env TAV_JIT=0 $bin/$prog $name.tav")
    t_fs=$(median "$name-fs" "gforth-fast $name.fs")
    t_c=$(median "$name-c" "$work/$name.ref")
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

  # What the translator costs where it cannot pay: each beside TAV_JIT=0, in time and in the
  # largest resident size.
  printf '(%s)\n' "$(printf '1 2+L %.0s' $(seq 3000))" >"$work/once.tav"
  { printf '['; head -c 3000000 /dev/zero | tr '\0' x; printf "]\n('D'TL)\n"; } >"$work/big.tav"
  printf "{(7;)s (6000(d 232%% 's'\$r 3856| S @s L :;) 'done'TL)}\n" >"$work/rewrite.tav"
  printf "(2000(d '(5 L;)'p''C @@ LL :;) 'done'TL)\n" >"$work/recompile.tav"
  yes "(1 2+L)" | head -n 20000 >"$work/lines.txt" || true
  printf '#!/bin/sh\nexec "$@" <lines.txt\n' >"$work/prompt.sh"
  crows=()
  cost() {
    local name=$1 what=$2 run=$3 t_j t_i r_j r_i
    t_j=$(median "cost-$name" "$run")
    t_i=$(median "cost-$name-int" "env TAV_JIT=0 $run")
    r_j=$(rss $run)
    r_i=$(rss env TAV_JIT=0 $run)
    crows+=("| $what | $(ms "$t_j") | $(ms "$t_i") | $(ratio "$t_j" "$t_i")x | $r_j | $r_i | $((r_j - r_i)) |")
  }
  cost startup "start-up, \`()\`" "$bin/tav86 startup.tav"
  cost once "an 18 KB straight-line program that runs once" "$bin/tav86 once.tav"
  cost compile "compile through C: $compile_bytes bytes of source" "$bin/tav86 compile.tav"
  cost big "file mode: a 3 MB source (a long comment)" "$bin/tav86 big.tav"
  cost rewrite "a byte of the code rewritten at each of 6000 steps" "$bin/tav86 rewrite.tav"
  cost recompile "2000 programs compiled through C and called" "$bin/tav86 recompile.tav"
  cost prompt "20000 lines at the prompt" "sh prompt.sh $bin/tav86"
fi

# The general programs: each line of programs.txt is name | TAV programs | benchmark words |
# callgrind words | test words | test output.
prows=()
slow=()
declare -A start_ir=() start_ir_int=()
while IFS='|' read -r name progs words cg_words test_words _; do
  name=$(trim "$name")
  case "$name" in "" | "#"*) continue ;; esac
  progs=$(trim "$progs")
  words=$(trim "$words")
  cg_words=$(trim "$cg_words")
  [ $quick = 1 ] && words=$(trim "$test_words")
  # Every equivalent must print what the C program prints: a mismatch stops the run.
  want=$(cd "$work" && "./$name.cref" $words)
  check() {
    local what=$1 got
    shift
    got=$(cd "$work" && "$@" $words 2>"$work/check.err") || true
    if [ "$got" != "$want" ]; then
      echo "bench/run.sh: $name $words: $what printed \"$got\", C printed \"$want\"" >&2
      cat "$work/check.err" >&2
      exit 1
    fi
  }
  check gforth-fast $forth "$name.fs"
  check LuaJIT luajit "$name.lua"
  check CPython "$py" "$name.py"
  for prog in $progs; do
    check "$prog" "$bin/$prog" "$name.tav"
    check "$prog with TAV_JIT=0" env TAV_JIT=0 "$bin/$prog" "$name.tav"
  done
  runs=$prog_runs
  t_fs=$(median "$name-pfs" "$forth $name.fs $words")
  t_lua=$(median "$name-plua" "luajit $name.lua $words")
  t_py=$(median "$name-ppy" "$py $name.py $words")
  t_c=$(median "$name-pc" "$work/$name.cref $words")
  for prog in $progs; do
    t_tav=$(median "$name-$prog" "$bin/$prog $name.tav $words")
    t_int=$(median "$name-$prog-int" "env TAV_JIT=0 $bin/$prog $name.tav $words")
    mi="" mi_int="" more="" ops="" per_op="" per_op_int=""
    if [ $quick = 0 ]; then
      more=$(($(rss "$bin/$prog" "$name.tav" $words) - $(rss env TAV_JIT=0 "$bin/$prog" "$name.tav" $words)))
      # Host instructions of a smaller run, in millions, translated and not.
      (cd "$work" && valgrind --tool=callgrind --callgrind-out-file="$work/$name-$prog.cg" \
        "$bin/$prog" "$name.tav" $cg_words >/dev/null 2>&1)
      (cd "$work" && TAV_JIT=0 valgrind --tool=callgrind \
        --callgrind-out-file="$work/$name-$prog-int.cg" "$bin/$prog" "$name.tav" $cg_words \
        >/dev/null 2>&1)
      mi=$(awk '/^summary:/ { printf "%.1f", $2 / 1e6 }' "$work/$name-$prog.cg")
      mi_int=$(awk '/^summary:/ { printf "%.1f", $2 / 1e6 }' "$work/$name-$prog-int.cg")
      # Per operator: the routines --trace shows on the same run, start-up's count taken off.
      if [ -z "${start_ir[$prog]:-}" ]; then
        start_ir[$prog]=$(instructions "startup-$prog" "$prog" startup.tav)
        start_ir_int[$prog]=$(instructions "startup-$prog-int" "$prog" startup.tav TAV_JIT=0)
      fi
      ops=$(cd "$work" && "$bin/$prog" --trace "$name.tav" $cg_words 2>&1 >/dev/null |
        grep -c ' trace `' || true)
      per_op=$(awk -v a="$mi" -v b="${start_ir[$prog]}" -v n="$ops" \
        'BEGIN { printf "%.0f", (n > 0 ? (a * 1e6 - b) / n : 0) }')
      per_op_int=$(awk -v a="$mi_int" -v b="${start_ir_int[$prog]}" -v n="$ops" \
        'BEGIN { printf "%.0f", (n > 0 ? (a * 1e6 - b) / n : 0) }')
    fi
    prows+=("| $name | $prog | $words | $(ms "$t_tav") | $(ms "$t_int") | $(ms "$t_fs") | $(ms "$t_lua") | $(ms "$t_py") | $(ms "$t_c") | $(ratio "$t_tav" "$t_fs")x | $(ratio "$t_tav" "$t_lua")x | $(ratio "$t_tav" "$t_py")x | $(ratio "$t_tav" "$t_c")x | $(ratio "$t_int" "$t_tav")x | $more | $cg_words | $mi | $mi_int | $ops | $per_op | $per_op_int |")
    slow+=("$(ratio "$t_tav" "$t_fs") $name $prog")
  done
done <"$here/progs/programs.txt"

# The programs slowest against gforth-fast, and where their host instructions go.
profiles=()
if [ $quick = 0 ] && command -v callgrind_annotate >/dev/null; then
  while read -r r name prog; do
    profiles+=("" "$name, $prog (${r}x gforth-fast), callgrind words: $(grep "^$name " "$here/progs/programs.txt" | cut -d'|' -f4 | sed 's/^ *//; s/ *$//')" "")
    profiles+=('```')
    while IFS= read -r l; do profiles+=("$l"); done < <(callgrind_annotate --inclusive=no \
      "$work/$name-$prog.cg" 2>/dev/null | awk '/^-+$/ { n++; next } n >= 3 && /^ *[0-9]/' |
      grep -v 'PROGRAM TOTALS' | sed -e 's/ \[[^]]*\]$//' -e 's/???://' -e 's|/[^ ]*/src/|src/|' |
      head -8)
    profiles+=('```')
  done < <(printf '%s\n' "${slow[@]}" | sort -rn | awk '!seen[$2]++' | head -3)
fi

{
  echo "# Benchmarks"
  echo
  if [ $quick = 0 ]; then
    echo "Made by \`bench/run.sh\` on $(date -u +%Y-%m-%d) ($(nproc) cores, $(uname -m)); hyperfine medians"
    echo "of $work_runs runs in milliseconds, start-up included. \"interp.\" is the same program with"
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
    echo
    echo "## What the translator costs"
    echo
    echo "Programs where translation cannot pay for itself, with the translator and with TAV_JIT=0:"
    echo "hyperfine medians in milliseconds and the largest resident size of one run in KB."
    echo
    echo "| program | tav86 | interp. | ratio | RSS | interp. RSS | RSS more |"
    echo "|---|---|---|---|---|---|---|"
    printf '%s\n' "${crows[@]}"
    echo
  fi
  echo "## General programs"
  echo
  echo "The programs of bench/progs (the TAV source beside its gforth-fast, LuaJIT, CPython and C"
  echo "equivalents, all printing the same result, which run.sh checks), run with the words shown;"
  echo "medians of $prog_runs runs in milliseconds, start-up included. \"vs\" columns are the TAV"
  echo "program's time over the other's; \"gain\" is the time with TAV_JIT=0 over the translated"
  echo "time; \"RSS more\" is how many KB more the largest resident size of a translated run is."
  echo "Minstr. are millions of callgrind host instructions of a whole run on the smaller"
  echo "callgrind words, translated and with TAV_JIT=0; \"operators\" is how many routines --trace"
  echo "shows that run calling, and instr./op. the host instructions per operator, start-up's"
  echo "taken off."
  echo
  echo "| program | TAV | words | tav | interp. | gforth-fast | LuaJIT | CPython | C -O2 | vs gforth | vs LuaJIT | vs CPython | vs C | gain | RSS more | callgrind words | Minstr. | interp. Minstr. | operators | instr./op. | interp. instr./op. |"
  echo "|---|---|---|---|---|---|---|---|---|---|---|---|---|---|---|---|---|---|---|---|---|"
  printf '%s\n' "${prows[@]}"
  if [ ${#profiles[@]} -gt 0 ]; then
    echo
    echo "### Where the slowest programs spend their host instructions"
    echo
    echo "callgrind's self counts (the top eight functions) of the three programs slowest against"
    echo "gforth-fast, translated, on their callgrind words; the translated code itself shows as a"
    echo "bare address."
    printf '%s\n' "${profiles[@]}"
  fi
  if [ $quick = 0 ] && [ -f "$here/NOTES.md" ]; then
    echo
    cat "$here/NOTES.md"
  fi
} >"$out"
cat "$out"
echo "bench/run.sh: $(($(date +%s) - started)) s" >&2
