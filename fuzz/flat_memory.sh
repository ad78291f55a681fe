#!/usr/bin/env bash
# Measures the resident memory of a long run: a loop of about 10^9 instructions in file mode,
# and 10^5 program lines at the prompt in one session. Prints the first, largest and last
# resident size sampled every 50 ms.   fuzz/flat_memory.sh [BUILD-DIR]
set -euo pipefail
here="$(cd "$(dirname "$0")/.." && pwd)"
bin="${1:-$here/build}/tav86"
work="$(mktemp -d)"
trap 'rm -rf "$work"' EXIT
cd "$work"
sample() {  # sample NAME PID: VmRSS in kB every 50 ms until the process ends
  local name="$1" pid="$2" first="" max=0 last=0 n=0 start
  start=$(date +%s.%N)
  while kill -0 "$pid" 2>/dev/null; do
    local rss
    rss=$(awk '/^VmRSS/ {print $2}' "/proc/$pid/status" 2>/dev/null || true)
    if [ -n "$rss" ]; then
      [ -z "$first" ] && first=$rss
      [ "$rss" -gt "$max" ] && max=$rss
      last=$rss
      n=$((n + 1))
    fi
    sleep 0.05
  done
  echo "$name: $n samples over $(echo "$(date +%s.%N) - $start" | bc) s; RSS first $first kB, max $max kB, last $last kB"
}
# MOV DX,7630; L: MOV CX,0; M: DEC CX; JNZ M; DEC DX; JNZ L; RET: 7630 * 65536 * 2 = 1.0e9
# instructions, stored at F000h of the code segment and called with @@.
printf "('\xBA\xCE\x1D\xB9\x00\x00\x49\x75\xFD\x4A\x75\xF7\xC3' 61440 3856| S 61440 @@; 'done'TL)" > loop.tav
"$bin" loop.tav > loop.out &
sample "10^9 instructions" $!
grep -q done loop.out || { echo "the loop did not end as expected"; exit 1; }
# 10^5 prompt lines, each a program that makes and drops items and types one character.
python3 -c "
import sys
for i in range(100000): sys.stdout.write(\"('ab' %d 1+ | L 'x' TL)\n\" % i)
" > lines.txt
"$bin" < lines.txt > lines.out &
sample "10^5 prompt lines" $!
echo "prompts: $(grep -o "TAV86>" lines.out | wc -l) (10^5 programs and the last prompt)"
