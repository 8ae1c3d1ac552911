#!/usr/bin/env bash
# Merges the shards that tools/shards-parallel.sh or tools/shards-slurm.sbatch played into DIR:
# prints the summary of the whole tournament and writes DIR/merged.json and DIR/merged.jsonl,
# and the page of --html when the recipe's arguments (DIR/arguments) have one (a relative path
# is from the working directory). Missing shards are reported and left out. Also a Slurm job of
# its own, run after the array:
#   sbatch --dependency=afterany:JOBID tools/shards-merge.sh DIR
#   tools/shards-merge.sh DIR
# The runner is $KOLVANE_MATCH, else the one built beside these tools, else kolvane-match on
# PATH.
#SBATCH --job-name=kolvane-merge
#SBATCH --ntasks=1
set -euo pipefail
(( $# == 1 )) || { echo "usage: shards-merge.sh DIR" >&2; exit 2; }
dir=$1
runner=${KOLVANE_MATCH:-}
if [[ -z $runner ]]; then
  runner=$(cd "$(dirname "$0")" && pwd)/../build/runner/kolvane-match
  [[ -x $runner ]] || runner=$(command -v kolvane-match) ||
    { echo "shards-merge: no kolvane-match; set KOLVANE_MATCH" >&2; exit 2; }
fi
shopt -s nullglob
files=("$dir"/shard-*.json "$dir"/shard-*.jsonl)
(( ${#files[@]} > 0 )) || { echo "shards-merge: no shard results in '$dir'" >&2; exit 2; }
page=
if [[ -f $dir/arguments ]]; then
  mapfile -t -d '' args < "$dir/arguments"
  for (( i = 1; i < ${#args[@]}; i++ )); do
    case ${args[i]} in
      --html) page=${args[i + 1]:-} ;;
      --html=*) page=${args[i]#--html=} ;;
    esac
  done
fi
status=0
# The merged files are the recipe's own, made again from the shards each time.
"$runner" merge "${files[@]}" --json "$dir/merged.json" --records "$dir/merged.jsonl" \
  --overwrite || status=$?
# A merge that lacks shards (status 1) has a page all the same; one that refused has none.
if [[ -n $page ]] && (( status <= 1 )); then
  report=0
  "$runner" report "$dir/merged.json" --records "$dir/merged.jsonl" --html "$page" || report=$?
  (( status != 0 )) || status=$report
fi
exit $status
