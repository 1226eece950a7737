#!/bin/sh
# One run of a benchmark plan per Slurm array task.
#
#   bench/run.py --plan-only --out /shared/results --set real --timeout 60
#   sbatch --array=0-N bench/slurm_array.sh /shared/results   (N: runs - 1, as printed)
#   bench/run.py --collect /shared/results
#
# Submit from the repository root; the nodes must see the repository, the
# instances and the result folder under the same paths. Each task runs alone
# on one core, so the times stay comparable.
#SBATCH --job-name=tolvamex-bench
#SBATCH --ntasks=1
#SBATCH --cpus-per-task=1
#SBATCH --output=slurm-%A_%a.out
set -eu
plan_dir=${1:?usage: sbatch --array=0-N bench/slurm_array.sh RESULT_DIR}
cd "${SLURM_SUBMIT_DIR:-.}"
job=$(sed -n "$((SLURM_ARRAY_TASK_ID + 1))p" "$plan_dir/jobs.txt")
[ -n "$job" ] || { echo "no run $SLURM_ARRAY_TASK_ID in $plan_dir/jobs.txt" >&2; exit 1; }
# shellcheck disable=SC2086  # "INDEX SOLVER": two arguments
exec python3 bench/run.py --run-job "$plan_dir/plan.json" $job
