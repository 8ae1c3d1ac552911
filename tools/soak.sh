#!/usr/bin/env bash
# Plays many games of the sample engine against itself on every core and checks that the
# runner's descriptors, child processes and resident memory do not grow after the first
# 100 games, and that every game reached its log and the results file.
#   tools/soak.sh [GAMES] [BUILD_DIR] [no-rss]     (defaults: 10000, build)
# no-rss skips the memory check, for sanitizer builds whose allocator keeps freed memory.
set -euo pipefail
games=${1:-10000}
build=${2:-build}
checks="descriptors children rss_kb"
[[ ${3:-} == no-rss ]] && checks="descriptors children"
runner=$build/runner/kolvane-match
chess=$build/sample_engine/chess
[[ -x $runner && -x $chess ]] || { echo "soak: build $runner and $chess first" >&2; exit 2; }
(( games > 100 )) || { echo "soak: needs more than 100 games" >&2; exit 2; }

logs=$(mktemp -d)
trap 'rm -rf "$logs"' EXIT
report=$logs/report.txt
results=$logs/results.json
"$runner" --first "$chess" --second "$chess" --games "$games" --concurrency "$(nproc)" \
  --quiet --resources-after 100 --log-dir "$logs" --json "$results" 2> "$report" > /dev/null

field() { sed -n "s/^resources $1: .*$2=\([0-9]*\).*/\1/p" "$report"; }
status=0
for what in $checks; do
  before=$(field "after game 100" $what)
  after=$(field "at end" $what)
  [[ -n $before && -n $after ]] || { echo "soak: no resource report" >&2; cat "$report" >&2; exit 1; }
  # Memory may wobble by what the allocator keeps; descriptors and children may not grow at all.
  allowed=$before
  [[ $what == rss_kb ]] && allowed=$(( before + before / 10 + 2048 ))
  verdict=ok
  (( after <= allowed )) || { verdict=GREW; status=1; }
  printf '%-12s after 100 games: %8d   after %d games: %8d   %s\n' "$what" "$before" "$games" "$after" "$verdict"
done
logged=$(find "$logs" -name '*.log' | wc -l)
echo "logs written: $logged of $games"
(( logged == games )) || status=1
recorded=$(grep -c '^    {"index":' "$results" || true)
echo "records in the results file: $recorded of $games"
(( recorded == games )) || status=1
[[ ! -e $results.journal ]] || { echo "soak: the journal was left behind" >&2; status=1; }
exit $status
