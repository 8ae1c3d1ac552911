#!/usr/bin/env bash
# A Slurm job array of a kolvane-match tournament: array task K plays shard K/N into DIR
# (DIR/shard-K.json, DIR/shard-K.jsonl, the match logs in DIR/logs), then one job merges them:
#   jobid=$(sbatch --parsable --array=1-N tools/shards-slurm.sbatch N DIR KOLVANE-MATCH-ARGS...)
#   sbatch --dependency=afterany:$jobid tools/shards-merge.sh DIR
# The arguments are the tournament's (engines, --games, --seed, ...); give every task the same,
# with a --seed, so the shards are one tournament. The runner is $KOLVANE_MATCH, else
# kolvane-match on PATH; it, the engines and DIR must be at the same path on every node. A
# task that Slurm requeues resumes its shard.
#SBATCH --job-name=kolvane-shard
#SBATCH --array=1-3
#SBATCH --ntasks=1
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
runner=${KOLVANE_MATCH:-kolvane-match}
json=$dir/shard-$k.json
records=$dir/shard-$k.jsonl
mkdir -p "$dir/logs"
# A task Slurm requeued (preempted, or its node failed) goes on with the games it has.
if (( ${SLURM_RESTART_COUNT:-0} > 0 )) && [[ -e $json ]]; then
  exec "$runner" --resume "$json" --records "$records" --log-dir "$dir/logs"
fi
exec "$runner" "$@" --shard "$k/$n" --json "$json" --records "$records" --log-dir "$dir/logs"
