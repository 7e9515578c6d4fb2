#!/usr/bin/env bash
# One share of a picture tree a task of a Slurm job array, the results below an output folder
# that every node reaches (NFS, say), the tree left as it is:
#   sbatch --array=1-16 examples/slurm-array.sh /shared/photos /shared/smaller
# A task that is requeued, or the whole array run again, redoes only what is not done yet.
#SBATCH --job-name=corvane-compress
#SBATCH --cpus-per-task=8
#SBATCH --requeue
#SBATCH --output=corvane-compress-%A_%a.log
set -euo pipefail
source=$1
output=$2
# Shares are numbered from 1; the array may start anywhere, but must have no gaps.
share=$((SLURM_ARRAY_TASK_ID - SLURM_ARRAY_TASK_MIN + 1))
# The process's CPU affinity, which Slurm sets, gives the number of workers.
exec corvane-compress -q --skip-existing -p --shard "$share/$SLURM_ARRAY_TASK_COUNT" \
    -o "$output" "$source"
