#!/usr/bin/env bash
# Scores framewell-cli render against the reference pictures of the shared corpus and
# prints the table. Low scores are reported, not failed: the check fails only when a
# movie cannot be rendered at all (error, crash, no picture, wrong size).
# The corpus is split into parts scored side by side (corpus-score.sh per part, over
# a folder of links to the corpus), so the check takes a fraction of the time.
# Usage: conformance.sh CLI SHARED_DIR [PARTS]
set -u
cli=$1
shared=$2
parts=${3:-4}
corpus="$shared/corpus"
if [ ! -x "$shared/tools/corpus-score.sh" ] || [ ! -f "$corpus/manifest.tsv" ]; then
  echo "SKIP: no reference corpus at $shared (tools/corpus-score.sh, corpus/manifest.tsv)"
  exit 77
fi
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
mkdir "$work/corpus"
for entry in "$corpus"/*; do ln -s "$entry" "$work/corpus/$(basename "$entry")"; done
head -n 1 "$corpus/manifest.tsv" >"$work/header.tsv"
tail -n +2 "$corpus/manifest.tsv" | awk -v n="$parts" -v dir="$work/corpus" \
  'NF { print > (dir "/part" (NR % n) ".tsv") }'
pids=()
for part in "$work"/corpus/part*.tsv; do
  cat "$work/header.tsv" "$part" >"$part.full"
  mv "$part.full" "$part"
  "$shared/tools/corpus-score.sh" -m "$part" -n 1 -p 98 -t 120 \
    "'$cli' render {swf} --ticks {ticks} -o {out}" >"$part.out" 2>"$part.err" &
  pids+=($!)
done
for pid in "${pids[@]}"; do wait "$pid"; done
table="$work/table.tsv"
head -n 1 "$(ls "$work"/corpus/part*.tsv.out | head -n 1)" >"$table"
cat "$work"/corpus/part*.tsv.out | grep -v '^name' | grep -v '^summary:' | sort >>"$table"
cat "$table"
grep -h '^summary:' "$work"/corpus/part*.tsv.out | sed 's/^/part /'
awk -F'\t' 'NR > 1 { n++; if ($2 == "PASS") p++; if ($2 != "FAIL" && $2 != "ERR" && $2 != "SIZE") r++ }
  END { printf "summary: movies %d, rendered %d, >=98%% of pixels within 32 (neighbours up to 1 px): %d\n", n, r, p }' "$table"
expected=$(tail -n +2 "$corpus/manifest.tsv" | grep -c .)
scored=$(($(wc -l <"$table") - 1))
if [ "$scored" != "$expected" ]; then
  echo "the scorer reported $scored of $expected movies"
  cat "$work"/corpus/part*.err
  exit 1
fi
broken=$(awk -F'\t' 'NR > 1 && ($2 == "FAIL" || $2 == "ERR" || $2 == "SIZE") {print $1}' "$table")
if [ -n "$broken" ]; then
  echo "movies that did not render:"
  echo "$broken"
  exit 1
fi
exit 0
