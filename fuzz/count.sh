#!/usr/bin/env bash
# Sums what a campaign's workers did per harness, while it runs or after it: executions (a
# finished job's final count, a running or stopped job's last progress line), the largest
# coverage, the corpus and the findings. Logs are read from OUT/<harness>/fuzz-*.log (those of
# fuzz/campaign.sh) and OUT/<harness>-*/fuzz-*.log (workers added by hand on the same corpus).
#   fuzz/count.sh OUT-DIR HARNESS...
set -euo pipefail
out="${1:?usage: count.sh OUT-DIR HARNESS...}"
shift
for h in "$@"; do
  total=0 cov=0 jobs=0
  for f in "$out/$h"/fuzz-*.log "$out/$h"-*/fuzz-*.log; do
    [ -f "$f" ] || continue
    jobs=$((jobs + 1))
    e=$(grep -h "stat::number_of_executed_units" "$f" | awk '{print $2}' || true)
    [ -n "$e" ] || e=$(tr '\r' '\n' <"$f" | grep -o '^#[0-9]*' | tail -n 1 | tr -d '#' || true)
    total=$((total + ${e:-0}))
    c=$(grep -o 'cov: [0-9]*' "$f" | awk '{if ($2 > m) m = $2} END {print m + 0}')
    if [ "$c" -gt "$cov" ]; then cov=$c; fi
  done
  echo "$h: $total executions in $jobs jobs, coverage $cov," \
    "corpus $(find "$out/corpus/$h" -type f 2>/dev/null | wc -l) inputs," \
    "findings $(find "$out/findings/$h" -type f 2>/dev/null | wc -l)"
done
