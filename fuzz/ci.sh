#!/usr/bin/env bash
# CI for the fuzz harnesses: installs clang when it is missing, builds the harnesses and runs
# each one for a short fixed number of executions from the seed corpus, so that a regression
# of a finding (or a harness that no longer builds) fails the run.
#   fuzz/ci.sh [BUILD-DIR] [RUNS]
set -euo pipefail
here="$(cd "$(dirname "$0")/.." && pwd)"
build="$(mkdir -p "${1:-$here/build-fuzz-ci}" && cd "${1:-$here/build-fuzz-ci}" && pwd)"
runs="${2:-2000}"
need=()
command -v clang++-14 >/dev/null 2>&1 || need+=(clang-14)
dpkg -s libclang-rt-14-dev >/dev/null 2>&1 || need+=(libclang-rt-14-dev)
if [ ${#need[@]} -gt 0 ]; then
  sudo_cmd=""
  [ "$(id -u)" -ne 0 ] && sudo_cmd="sudo"
  $sudo_cmd apt-get update -qq
  DEBIAN_FRONTEND=noninteractive $sudo_cmd apt-get install -y -qq "${need[@]}"
fi
cmake -S "$here" -B "$build" -DCMAKE_CXX_COMPILER=clang++-14 -DTAV_FUZZ=ON -DTAV_TESTS=OFF \
  -DCMAKE_BUILD_TYPE=RelWithDebInfo >/dev/null
targets=$(cmake --build "$build" --target help | grep -o 'fuzz_[a-z_]*' | sort -u)
cmake --build "$build" -j"$(nproc)" --target $targets
seeds="$(mktemp -d)"
trap 'rm -rf "$seeds"' EXIT
"$here/fuzz/seeds.sh" "$seeds" >/dev/null
status=0
for t in $targets; do
  bin="$build/fuzz/$t"
  h="${t#fuzz_}"
  mkdir -p "$seeds/found-$h"
  if "$bin" -dict="$here/fuzz/tav.dict" -runs="$runs" -seed=1 -timeout=10 -max_len=8192 \
    -artifact_prefix="$seeds/found-$h/" "$seeds/$h" >"$seeds/$h.log" 2>&1; then
    echo "fuzz $h: $(grep -o '#[0-9]*.DONE.*' "$seeds/$h.log" | tail -1)"
  else
    echo "fuzz $h: FAILED"
    tail -40 "$seeds/$h.log"
    status=1
  fi
done
exit $status
