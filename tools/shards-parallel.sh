#!/usr/bin/env bash
# Plays a kolvane-match tournament as N shards with GNU parallel, here or on the machines of
# an --sshlogin list, and merges them with tools/shards-merge.sh:
#   tools/shards-parallel.sh N DIR [PARALLEL-OPTIONS...] -- KOLVANE-MATCH-ARGS...
#   tools/shards-parallel.sh 3 out -j 3 -- --engines engines.json --games 100 --seed 7
#   tools/shards-parallel.sh 8 /shared/out --sshlogin 4/alpha,4/beta -- --engines ...
# Shard K writes DIR/shard-K.json, DIR/shard-K.jsonl and DIR/shard-K.out (its standard
# output), its match logs in DIR/logs. The runner is $KOLVANE_MATCH, else the one built beside
# these tools, else kolvane-match on PATH. The runner, the engines and DIR must be at the same
# path on every machine; jobs run in the same working directory as here. Run again on the same
# DIR, it resumes the shards that did not finish and merges again.
# Exit status: the merge's when it fails, else 1 when a shard failed, else 0.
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
tools=$(cd "$(dirname "$0")" && pwd)
runner=${KOLVANE_MATCH:-}
if [[ -z $runner ]]; then
  runner=$tools/../build/runner/kolvane-match
  [[ -x $runner ]] || runner=$(command -v kolvane-match) ||
    { echo "shards-parallel: no kolvane-match; set KOLVANE_MATCH" >&2; exit 2; }
fi
# Remote machines need the paths as this one sees them.
[[ $runner == */* ]] && runner=$(cd "$(dirname "$runner")" && pwd)/$(basename "$runner")
mkdir -p "$dir/logs"
dir=$(cd "$dir" && pwd)
# The job for shard {}: every argument quoted for the shell that runs it. A shard that has
# its results file already (run again after an interruption) is resumed.
d=$(printf '%q' "$dir")
r=$(printf '%q' "$runner")
job="if [ -e $d/shard-{}.json ]; then $r --resume $d/shard-{}.json > $d/shard-{}.out; else "
job+="$(printf '%q ' "$runner" "$@")--shard {}/$n --json $d/shard-{}.json"
job+=" --records $d/shard-{}.jsonl --log-dir $d/logs > $d/shard-{}.out; fi"

shards=0
parallel --will-cite --wd . "${popts[@]}" "$job" ::: $(seq 1 "$n") || shards=$?
(( shards == 0 )) || echo "shards-parallel: parallel exited with $shards: shards failed; see their messages above" >&2
status=0
KOLVANE_MATCH=$runner "$tools/shards-merge.sh" "$dir" || status=$?
(( status != 0 )) || (( shards == 0 )) || status=1
exit $status
