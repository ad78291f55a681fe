#!/usr/bin/env bash
# Makes the seed corpora of the fuzz harnesses from the example programs and the programs the
# tests run: seeds.sh OUT-DIR (one directory per harness under it).
set -euo pipefail
here="$(cd "$(dirname "$0")/.." && pwd)"
out="${1:?usage: seeds.sh OUT-DIR}"
mkdir -p "$out"/{compile,run,file_mode,dos,translate}
n=0
seed() {  # seed HARNESS FIRST-BYTE FILE-WITH-THE-REST
  local h="$1" b="$2" f="$3"
  n=$((n + 1))
  { printf "\\x$(printf %02x "$b")"; cat "$f"; } > "$out/$h/seed$n"
}
tmp="$(mktemp)"
trap 'rm -f "$tmp"' EXIT
# Example programs: compiled, run in file mode by each program and at the prompt.
for f in "$here"/examples/*.tav; do
  seed compile 0 "$f"
  for v in 0 1 2; do seed run "$v" "$f"; done
  seed translate 0 "$f"
  args="${f%.tav}.args"
  { if [ -f "$args" ]; then head -c 200 "$args" | tr '\n' ' '; fi; echo; cat "$f"; } > "$tmp"
  seed file_mode 1 "$tmp"
done
for f in "$here"/examples/*.prog; do
  seed run 3 "$f"
  seed translate 3 "$f"
done
# Programs from the tests: every string literal that looks like a group.
grep -ho '"([^"]*)"' "$here"/tests/*.cpp | sed 's/^"//; s/"$//' | sort -u | head -2000 |
  while IFS= read -r p; do
    printf '%b' "$p" > "$tmp" 2>/dev/null || continue
    seed compile 1 "$tmp"
    seed run 4 "$tmp"
  done
# DOS calls: open, create, write, read and close an FCB, parse a name, print a string.
fcb() {  # an FCB image naming $1 (8 bytes) . $2 (3 bytes) on the default drive
  printf '\x00%-8s%-3s' "$1" "$2"; head -c 25 /dev/zero
}
{
  printf '\x16\x00\x00\x01\x00\x00\x00\x25'; fcb OUT TXT
  printf '\x1a\x00\x00\x02\x00\x00\x00\x08'; printf 'ABCDEFGH'
  printf '\x15\x00\x00\x01\x00\x00\x00\x00'
  printf '\x10\x00\x00\x01\x00\x00\x00\x00'
  printf '\x0f\x00\x00\x01\x00\x00\x00\x00'
  printf '\x14\x00\x00\x01\x00\x00\x00\x00'
  printf '\x29\x01\x00\x03\x00\x00\x00\x0c'; printf 'B:NAME.EXT\r\x00'
  printf '\x09\x00\x00\x04\x00\x00\x00\x06'; printf 'hello$'
  printf '\x0f\x00\x00\x01\x00\x00\x00\x25'; fcb '..' ''
  printf '\x3c\x00\x00\x05\x00\x00\x00\x0b'; printf 'HANDLE.TXT\x00'
  printf '\x0a\x00\x00\x06\x00\x00\x00\x02'; printf '\x10\x00'
} > "$out/dos/seed-fcb"
echo "seeds: $(find "$out" -type f | wc -l) files in $out"
