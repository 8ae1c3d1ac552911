#!/usr/bin/env bash
# Plays a kolvane-match tournament as N shards with GNU parallel, here or on the machines of
# an --sshlogin list, and merges them with tools/shards-merge.sh:
#   tools/shards-parallel.sh N DIR [PARALLEL-OPTIONS...] -- KOLVANE-MATCH-ARGS...
#   tools/shards-parallel.sh 3 out -j 3 -- --engines engines.json --games 100 --seed 7
#   tools/shards-parallel.sh 8 /shared/out --sshlogin 4/alpha,4/beta -- --engines ...
# Shard K writes DIR/shard-K.json, DIR/shard-K.jsonl and DIR/shard-K.out (its standard
# output), its match logs in DIR/logs (none with --no-logs). With --html, the merge writes the
# page of the whole tournament; the shards write none. The runner is $KOLVANE_MATCH, else the
# one built beside these tools, else kolvane-match on PATH. The runner, the engines and DIR
# must be at the same path on every machine; jobs run in the same working directory as here.
# DIR/arguments keeps N and the arguments: run again on the same DIR with the same ones, it
# resumes the shards that did not finish and merges again; with others it is refused.
# Exit status: 2 when refused; the merge's when it fails, else 1 when a shard failed, else 0.
set -euo pipefail
usage() { echo "usage: shards-parallel.sh N DIR [PARALLEL-OPTIONS...] -- KOLVANE-MATCH-ARGS..." >&2; exit 2; }
(( $# >= 3 )) || usage
n=$1
dir=$2
shift 2
[[ $n =~ ^[1-9][0-9]*$ ]] || { echo "shards-parallel: N '$n' is not a number of shards" >&2; exit 2; }
popts=()
while (( $# > 0 )) && [[ $1 != -- ]]; do popts+=("$1"); shift; done
(( $# > 0 )) || usage
shift

# The recipe names the shard's files; the same options among the arguments would fight it.
for a in "$@"; do
  case $a in
    --json|--json=*|--records|--records=*|--log-dir|--log-dir=*|--shard|--shard=*|--resume|--resume=*)
      echo "shards-parallel: leave ${a%%=*} out: the recipe gives each shard its own in DIR" >&2; exit 2 ;;
  esac
done
# Shards that drew seeds of their own would be no one tournament.
seeded=0
for a in "$@"; do [[ $a == --seed || $a == --seed=* ]] && seeded=1; done
(( seeded )) || { echo "shards-parallel: give --seed S, so that every shard plays the same tournament" >&2; exit 2; }
# The page is the merged tournament's (shards-merge.sh finds it in DIR/arguments): the shards
# write none. Without logs there is no folder for them.
shardargs=()
logs=1
for (( i = 1; i <= $#; i++ )); do
  a=${!i}
  case $a in
    --html) (( i < $# )) || { echo "shards-parallel: --html needs a file" >&2; exit 2; }; (( ++i )) ;;
    --html=*) ;;
    --no-logs) logs=0; shardargs+=("$a") ;;
    *) shardargs+=("$a") ;;
  esac
done
tools=$(cd "$(dirname "$0")" && pwd)
runner=${KOLVANE_MATCH:-}
if [[ -z $runner ]]; then
  runner=$tools/../build/runner/kolvane-match
  [[ -x $runner ]] || runner=$(command -v kolvane-match) ||
    { echo "shards-parallel: no kolvane-match; set KOLVANE_MATCH" >&2; exit 2; }
fi
# Remote machines need the paths as this one sees them.
[[ $runner == */* ]] && runner=$(cd "$(dirname "$runner")" && pwd)/$(basename "$runner")
mkdir -p "$dir"
dir=$(cd "$dir" && pwd)
# A DIR is one tournament: kept by the first run, every later one must give the same. The
# link is made whole or not at all, so tasks starting at once agree on one.
given=$(mktemp "$dir/.arguments.XXXXXX")
printf '%s\0' "$n" "$@" > "$given"
if ! ln "$given" "$dir/arguments" 2>/dev/null && ! cmp -s "$given" "$dir/arguments"; then
  rm -f "$given"
  [[ -f $dir/arguments ]] || { echo "shards-parallel: '$dir/arguments' cannot be made" >&2; exit 2; }
  mapfile -t -d '' kept < "$dir/arguments"
  echo "shards-parallel: '$dir' holds a tournament played with other arguments (N and" \
    "arguments: $(printf '%q ' "${kept[@]}" | sed 's/ $//')); give the same again, or another DIR" >&2
  exit 2
fi
rm -f "$given"
# The job for shard {}: every argument quoted for the shell that runs it. A shard that has
# its results file already (run again after an interruption) is resumed.
d=$(printf '%q' "$dir")
r=$(printf '%q' "$runner")
logdir=
if (( logs )); then
  mkdir -p "$dir/logs"
  logdir="--log-dir $d/logs "
fi
job="if [ -e $d/shard-{}.json ]; then $r --resume $d/shard-{}.json > $d/shard-{}.out; else "
job+="$(printf '%q ' "$runner" "${shardargs[@]}")--shard {}/$n --json $d/shard-{}.json"
job+=" --records $d/shard-{}.jsonl $logdir> $d/shard-{}.out; fi"

shards=0
parallel --will-cite --wd . "${popts[@]}" "$job" ::: $(seq 1 "$n") || shards=$?
(( shards == 0 )) || echo "shards-parallel: parallel exited with $shards: shards failed; see their messages above" >&2
status=0
KOLVANE_MATCH=$runner "$tools/shards-merge.sh" "$dir" || status=$?
(( status != 0 )) || (( shards == 0 )) || status=1
exit $status
