#!/usr/bin/env bash
# A Slurm job array of a kolvane-match tournament: array task K plays shard K/N into DIR
# (DIR/shard-K.json, DIR/shard-K.jsonl, the match logs in DIR/logs), then one job merges them:
#   jobid=$(sbatch --parsable --array=1-N tools/shards-slurm.sbatch N DIR KOLVANE-MATCH-ARGS...)
#   sbatch --dependency=afterany:$jobid tools/shards-merge.sh DIR
# The arguments are the tournament's (engines, --games, --seed, ...); give every task the same,
# with a --seed, so the shards are one tournament: DIR/arguments keeps N and the arguments of
# the first task, and a task given others is refused. With --no-logs there is no DIR/logs; with
# --html the merge job writes the page of the whole tournament, the shards none. The runner is
# $KOLVANE_MATCH, else kolvane-match on PATH; it, the engines and DIR must be at the same path
# on every node. A task that Slurm requeues, and a task submitted again on the same DIR,
# resumes its shard.
# Slurm signals the runner a minute before the time limit, so that it stops in order: the games
# in flight count as not finished and are played on resume.
#SBATCH --job-name=kolvane-shard
#SBATCH --array=1-3
#SBATCH --ntasks=1
#SBATCH --signal=B:TERM@60
set -euo pipefail
(( $# >= 2 )) || { echo "usage: shards-slurm.sbatch N DIR KOLVANE-MATCH-ARGS..." >&2; exit 2; }
n=$1
dir=$2
shift 2
k=${SLURM_ARRAY_TASK_ID:-}
[[ $n =~ ^[1-9][0-9]*$ ]] || { echo "shards-slurm: N '$n' is not a number of shards" >&2; exit 2; }
if ! [[ $k =~ ^[1-9][0-9]*$ ]] || (( k > n )); then
  echo "shards-slurm: SLURM_ARRAY_TASK_ID '$k' is not a shard of 1-$n (sbatch --array=1-$n)" >&2
  exit 2
fi
# Shards that drew seeds of their own would be no one tournament.
seeded=0
for a in "$@"; do [[ $a == --seed || $a == --seed=* ]] && seeded=1; done
(( seeded )) || { echo "shards-slurm: give --seed S, so that every shard plays the same tournament" >&2; exit 2; }
# The recipe names the shard's files; the same options among the arguments would fight it.
for a in "$@"; do
  case $a in
    --json|--json=*|--records|--records=*|--log-dir|--log-dir=*|--shard|--shard=*|--resume|--resume=*)
      echo "shards-slurm: leave ${a%%=*} out: the recipe gives each shard its own in DIR" >&2; exit 2 ;;
  esac
done
# The page is the merged tournament's (shards-merge.sh finds it in DIR/arguments): the shards
# write none. Without logs there is no folder for them.
shardargs=()
logs=1
for (( i = 1; i <= $#; i++ )); do
  a=${!i}
  case $a in
    --html) (( i < $# )) || { echo "shards-slurm: --html needs a file" >&2; exit 2; }; (( ++i )) ;;
    --html=*) ;;
    --no-logs) logs=0; shardargs+=("$a") ;;
    *) shardargs+=("$a") ;;
  esac
done
runner=${KOLVANE_MATCH:-kolvane-match}
json=$dir/shard-$k.json
records=$dir/shard-$k.jsonl
mkdir -p "$dir"
# A DIR is one tournament: kept by the first task, every later one must give the same. The
# link is made whole or not at all, so tasks starting at once agree on one.
given=$(mktemp "$dir/.arguments.XXXXXX")
printf '%s\0' "$n" "$@" > "$given"
if ! ln "$given" "$dir/arguments" 2>/dev/null && ! cmp -s "$given" "$dir/arguments"; then
  rm -f "$given"
  [[ -f $dir/arguments ]] || { echo "shards-slurm: '$dir/arguments' cannot be made" >&2; exit 2; }
  mapfile -t -d '' kept < "$dir/arguments"
  echo "shards-slurm: '$dir' holds a tournament played with other arguments (N and" \
    "arguments: $(printf '%q ' "${kept[@]}" | sed 's/ $//')); give the same again, or another DIR" >&2
  exit 2
fi
rm -f "$given"
logdir=()
if (( logs )); then
  mkdir -p "$dir/logs"
  logdir=(--log-dir "$dir/logs")
fi
# The runner takes the place of this shell, so the signal Slurm sends the batch shell reaches
# it.
# A task Slurm requeued, or one submitted again, goes on with the games its shard has; the
# records and the logs go on where they went.
if [[ -e $json ]]; then
  exec "$runner" --resume "$json"
fi
exec "$runner" "${shardargs[@]}" --shard "$k/$n" --json "$json" --records "$records" "${logdir[@]}"
