#!/bin/bash
# Runs the recipes of docs/batch.md on a copy of an archive: GNU parallel over a list
# of files, the Kubernetes Job's script for every index and the Slurm array's script
# for every task, each on this machine. Each must convert every movie once, keep
# the layout, report the bad movie, and convert nothing the second time.
# Usage: batch_recipes.sh FRAMEWELL_CLI SOURCE_DIR ARCHIVE
# ARCHIVE holds in/ with a.swf, sub/b.SWF, "sub/deep/c d.swf" and the broken
# sub/bad.swf. Exit 77 (skipped) without GNU parallel or python3-yaml.
set -euo pipefail
cli=$1 src=$2 archive=$3

command -v parallel >/dev/null || { echo "GNU parallel is not installed"; exit 77; }
python3 -c 'import yaml' 2>/dev/null || { echo "python3-yaml is not installed"; exit 77; }

work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
mkdir "$work/bin"
ln -s "$cli" "$work/bin/framewell-cli"
export PATH="$work/bin:$PATH"

fail() { echo "FAIL: $*" >&2; exit 1; }

lines() {  # STATUS REPORT...: how many lines say STATUS
  cat "${@:2}" | grep -c "\"status\":\"$1\"" || true
}

# The archive as each recipe expects it, fresh: in/ and movies.txt.
fresh() {
  rm -rf "$work/run"
  mkdir "$work/run"
  cp -r "$archive/in" "$work/run/in"
  (cd "$work/run" && find in -iname '*.swf' -printf '%P\n' | sort > movies.txt)
}

check() {  # NAME: the outputs and the reports of one recipe after two runs
  local name=$1 f
  for f in a.gif sub/b.gif "sub/deep/c d.gif"; do
    [ -s "$work/run/out/$f" ] || fail "$name: out/$f missing"
  done
  [ ! -e "$work/run/out/sub/bad.gif" ] || fail "$name: the broken movie left a file"
  local reports=("$work"/run/out/report*.jsonl)
  [ "$(lines ok "${reports[@]}")" -eq 3 ] || fail "$name: $(lines ok "${reports[@]}") movies converted, not 3"
  [ "$(lines skipped "${reports[@]}")" -eq 3 ] || fail "$name: the second run did not skip the 3 converted"
  [ "$(lines failed "${reports[@]}")" -ge 1 ] || fail "$name: the broken movie is not reported"
  echo "$name: ok"
}

# GNU parallel: the block of docs/batch.md marked as its recipe, as it stands.
recipe=$(awk '/<!-- recipe: parallel/ {f = 1; next} f && /^```sh/ {g = 1; next} g && /^```/ {exit} g' \
  "$src/docs/batch.md")
[ -n "$recipe" ] || fail "no parallel recipe in docs/batch.md"
fresh
for run in 1 2; do
  code=0
  (cd "$work/run" && bash -euo pipefail -c "$recipe") >/dev/null 2>&1 || code=$?
  # parallel's status is the number of commands that failed: the broken movie.
  [ "$code" -eq 1 ] || fail "parallel recipe, run $run: exit $code"
done
check "GNU parallel"

# The Kubernetes Job: its shape, then its script once per index.
job="$src/docs/batch/k8s-job.yaml"
shards=$(python3 - "$job" <<'EOF'
import sys, yaml
doc = yaml.safe_load(open(sys.argv[1]))
spec = doc["spec"]
assert doc["kind"] == "Job" and doc["apiVersion"] == "batch/v1"
assert spec["completionMode"] == "Indexed"
container = spec["template"]["spec"]["containers"][0]
env = {e["name"]: e["value"] for e in container["env"]}
assert int(env["SHARDS"]) == spec["completions"], "SHARDS differs from completions"
mounts = {m["name"]: m["mountPath"] for m in container["volumeMounts"]}
assert mounts["archive"] == env["DATA"]
print(spec["completions"])
EOF
)
python3 -c 'import sys, yaml; print(yaml.safe_load(open(sys.argv[1]))["spec"]["template"]["spec"]["containers"][0]["args"][0])' \
  "$job" > "$work/job.sh"
if command -v shellcheck >/dev/null; then shellcheck -s bash "$work/job.sh" || fail "shellcheck: the Job's script"; fi
fresh
for run in 1 2; do
  for ((i = 0; i < shards; i++)); do
    DATA="$work/run" SHARDS=$shards JOB_COMPLETION_INDEX=$i bash "$work/job.sh" >/dev/null 2>&1 \
      || fail "Job index $i, run $run: exit $?"
  done
done
check "Kubernetes Job ($shards indexes)"

# The Slurm array: three tasks numbered from 1, fewer than the movies and not a divisor.
slurm="$src/docs/batch/slurm-array.sh"
if command -v shellcheck >/dev/null; then shellcheck "$slurm" || fail "shellcheck: $slurm"; fi
fresh
for run in 1 2; do
  for task in 1 2 3; do
    ARCHIVE="$work/run" SLURM_ARRAY_TASK_COUNT=3 SLURM_ARRAY_TASK_MIN=1 SLURM_ARRAY_TASK_ID=$task \
      bash "$slurm" >/dev/null 2>&1 || fail "Slurm task $task, run $run: exit $?"
  done
done
check "Slurm array"
