#!/usr/bin/env bash
# Times the bench programs on the WebAssembly interpreter (the browser build, run under Node)
# against the native interpreter (TAV_JIT=0) and writes bench/WASM.md.
# Usage: bench/wasm.sh [native-build-dir] [runs] (a Release native build is best:
# cmake -S . -B build-rel -DCMAKE_BUILD_TYPE=Release -DTAV_TESTS=OFF && cmake --build build-rel).
set -euo pipefail
here=$(cd "$(dirname "$0")" && pwd)
root=$(cd "$here/.." && pwd)
native=$(cd "${1:-$root/build}" && pwd)
runs=${2:-5}
bash "$root/web/build" >/dev/null
table=$(node "$root/web/tools/bench.mjs" "$native" "$root/build-web/cmake" "$here" "$runs")
{
  echo "# The WebAssembly interpreter against the native one"
  echo
  echo "Made by \`bench/wasm.sh\` on $(date -u +%Y-%m-%d): the median wall time of $runs runs of each bench"
  echo "program. Native: \`TAV_JIT=0 $(basename "$native")/PROGRAM FILE\`, one process per run"
  echo "($(grep -m1 CMAKE_BUILD_TYPE: "$native/CMakeCache.txt" | cut -d= -f2) build, $(g++ --version | head -1))."
  echo "WebAssembly: the browser build (Emscripten $(emcc --version | head -1 | grep -o '[0-9][0-9.]*' | head -1), -O3), under Node $(node --version),"
  echo "compiled once and instantiated for each run, in one process; the time includes the"
  echo "instantiation and the drive's set-up. Host: $(nproc) cores, $(grep -m1 'model name' /proc/cpuinfo | cut -d: -f2 | sed 's/^ //')."
  echo
  echo "$table"
} >"$here/WASM.md"
cat "$here/WASM.md"
