#!/usr/bin/env bash
# Scores framewell-cli render against the reference pictures of the shared corpus and
# prints the table. Low scores are reported, not failed: the check fails only when a
# movie cannot be rendered at all (error, crash, no picture, wrong size).
# Usage: conformance.sh CLI SHARED_DIR
set -u
cli=$1
shared=$2
if [ ! -x "$shared/tools/corpus-score.sh" ] || [ ! -f "$shared/corpus/manifest.tsv" ]; then
  echo "SKIP: no reference corpus at $shared (tools/corpus-score.sh, corpus/manifest.tsv)"
  exit 77
fi
out=$(mktemp -d)
trap 'rm -rf "$out"' EXIT
"$shared/tools/corpus-score.sh" -n 1 -p 98 -t 120 \
  "'$cli' render {swf} --ticks {ticks} -o {out}" >"$out/table.tsv" 2>"$out/stderr.txt"
cat "$out/table.tsv"
broken=$(awk -F'\t' 'NR > 1 && ($2 == "FAIL" || $2 == "ERR" || $2 == "SIZE") {print $1}' "$out/table.tsv")
if [ -n "$broken" ]; then
  echo "movies that did not render:"
  echo "$broken"
  cat "$out/stderr.txt"
  exit 1
fi
grep -q '^summary:' "$out/table.tsv" || { echo "the scorer printed no summary"; cat "$out/stderr.txt"; exit 1; }
exit 0
