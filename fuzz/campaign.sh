#!/usr/bin/env bash
# The fuzz campaign: builds the harnesses, makes the seed corpora and runs every harness (or
# those named) for RUNS executions (default 10^7) on WORKERS processes each, in parallel,
# logging to OUT. The build uses BUILD_JOBS processes (default: every core), in FUZZ_BUILD
# (default build-fuzz) with the sanitizers FUZZ_SANITIZE (default address,undefined).
#   fuzz/campaign.sh [OUT-DIR] [RUNS] [WORKERS] [HARNESS...]
# Corpora grow in OUT/corpus/<harness>, findings land in OUT/findings/<harness>, and
# OUT/<harness>/fuzz-*.log hold libFuzzer's logs; a summary per harness is printed at the end.
set -euo pipefail
here="$(cd "$(dirname "$0")/.." && pwd)"
out="$(mkdir -p "${1:-$here/build-fuzz/campaign}" && cd "${1:-$here/build-fuzz/campaign}" && pwd)"
runs="${2:-10000000}"
workers="${3:-$(( $(nproc) / 4 > 0 ? $(nproc) / 4 : 1 ))}"
build="$(mkdir -p "${FUZZ_BUILD:-$here/build-fuzz}" && cd "${FUZZ_BUILD:-$here/build-fuzz}" && pwd)"
# Campaigns started side by side on one build (one per harness, to give each its own worker
# count) configure it one at a time: two configures at once break each other.
(
  flock 9
  cmake -S "$here" -B "$build" -DCMAKE_CXX_COMPILER=clang++-14 -DTAV_FUZZ=ON \
    -DTAV_FUZZ_SANITIZE="${FUZZ_SANITIZE:-address,undefined}" -DTAV_TESTS=OFF \
    -DCMAKE_BUILD_TYPE=RelWithDebInfo >/dev/null
  cmake --build "$build" -j"${BUILD_JOBS:-$(nproc)}" >/dev/null
) 9>"$build/.campaign.lock"
harnesses=$(cd "$build/fuzz" && ls fuzz_* | sed 's/^fuzz_//')
if [ $# -gt 3 ]; then
  shift 3
  harnesses="$*"
fi
[ -d "$out/corpus" ] || "$here/fuzz/seeds.sh" "$out/corpus"
for h in $harnesses; do
  mkdir -p "$out/$h" "$out/findings/$h" "$out/corpus/$h"
  (
    cd "$out/$h"
    start=$(date +%s)
    "$build/fuzz/fuzz_$h" -dict="$here/fuzz/tav.dict" -max_len=8192 -timeout=10 \
      -rss_limit_mb=2048 -artifact_prefix="$out/findings/$h/" -print_final_stats=1 \
      -jobs=$((workers * 10)) -workers="$workers" -runs=$((runs / workers / 10)) "$out/corpus/$h" \
      >"$out/$h/run.log" 2>&1 || true
    echo "$(( $(date +%s) - start ))" >"$out/$h/seconds"
  ) &
done
wait
for h in $harnesses; do
  execs=$(grep -h "stat::number_of_executed_units" "$out/$h"/fuzz-*.log | awk '{s += $2} END {print s}')
  cov=$(grep -h "DONE\|pulse\|NEW" "$out/$h"/fuzz-*.log | grep -o "cov: [0-9]*" | awk '{if ($2 > m) m = $2} END {print m}')
  secs=$(cat "$out/$h/seconds")
  echo "$h: $execs executions in $secs s ($(( execs / (secs > 0 ? secs : 1) )) exec/s)," \
    "coverage $cov, corpus $(ls "$out/corpus/$h" | wc -l) inputs," \
    "findings $(ls "$out/findings/$h" | wc -l)"
done
