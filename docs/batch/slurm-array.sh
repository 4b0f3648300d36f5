#!/bin/bash
# Converts an archive of movies on a Slurm cluster: each task of the array takes
# every Nth line of the list, so the tasks share the work without talking to
# each other. Submit from a login node:
#
#   find "$ARCHIVE/in" -iname '*.swf' -printf '%P\n' > "$ARCHIVE/movies.txt"
#   sbatch --export=ALL,ARCHIVE="$ARCHIVE" slurm-array.sh
#
# ARCHIVE is a shared folder holding in/ (the movies) and movies.txt (their
# paths below in/, one a line); the GIFs go to out/ in the same layout, with one
# report per task (out/report-TASK.jsonl). Submitting again converts only what
# is missing: --resume skips every movie its task's report says is done.
#SBATCH --job-name=framewell
#SBATCH --array=0-15
#SBATCH --cpus-per-task=1
#SBATCH --mem=2500M
#SBATCH --time=04:00:00
#SBATCH --output=framewell-%A_%a.log
set -euo pipefail

archive=${ARCHIVE:?set ARCHIVE to the folder holding in/ and movies.txt}
shards=${SLURM_ARRAY_TASK_COUNT:?submit with sbatch --array}
shard=$((SLURM_ARRAY_TASK_ID - ${SLURM_ARRAY_TASK_MIN:-0}))
report="$archive/out/report-$shard.jsonl"
mkdir -p "$archive/out"

# A movie that cannot be converted (exit 1) is in the report; anything else
# (wrong usage, cancelled) fails the task.
status=0
while IFS= read -r movie; do
  folder=$(dirname "$movie")
  mkdir -p "$archive/out/$folder"
  code=0
  framewell-cli convert "$archive/in/$movie" --dest "$archive/out/$folder" \
    --yes --report "$report" --resume </dev/null || code=$?
  if [ "$code" -gt 1 ]; then status=$code; fi
done < <(awk -v n="$shards" -v i="$shard" '(NR - 1) % n == i' "$archive/movies.txt")
exit "$status"
