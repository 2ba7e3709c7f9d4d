#!/usr/bin/env bash
# bench_verify.sh [KZB] -- what reading every new archive back costs a backup.
#
# `kzb backup` of the text-tree corpus (a project including TREE/* with recursion, level 6, no password)
# with the check after writing on and off, alternating so both see the same page cache; one untimed
# warm-up run each; the median of 5 of each is compared. Target: the check adds at most 25 % (ratio
# on/off at most 1.25).
#
# KZB defaults to build/bin/kzb of this checkout. The corpus is /tmp/kzb-corpus (KZB_CORPUS overrides),
# built by bench/make-corpus.sh; the script stops when its tree part is missing. Never part of the test
# suite.
set -euo pipefail
export LC_ALL=C

root=$(cd "$(dirname "$0")/.." && pwd)
KZB=${1:-$root/build/bin/kzb}
CORPUS=${KZB_CORPUS:-/tmp/kzb-corpus}
TREE=$CORPUS/tree
RUNS=${RUNS:-5}

[ -x "$KZB" ] || { echo "kzb not found at $KZB (build first or pass its path)" >&2; exit 2; }
[ -e "$CORPUS/.done-tree" ] && [ -d "$TREE" ] ||
  { echo "corpus tree missing: run bench/make-corpus.sh $CORPUS" >&2; exit 2; }

work=$(mktemp -d /tmp/kzb-bench-verify.XXXXXX)
trap 'rm -rf "$work"' EXIT
mkdir -p "$work/on" "$work/off" "$work/dest-on" "$work/dest-off"

# shellcheck source=bench/timing.sh
source "$root/bench/timing.sh"

for kind in on off; do
  "$KZB" add Tree --include "$TREE/*" --dest "$work/dest-$kind" --prefix tree --suffix none --level 6 \
    --data-dir "$work/$kind" >/dev/null
done
"$KZB" edit Tree --no-verify --data-dir "$work/off" >/dev/null

echo "corpus: $TREE, $(find "$TREE" -type f | wc -l) files, $(du -sb "$TREE" | cut -f1) bytes"
run() { rm -f "$work/dest-$1/tree.zip"; wall "$KZB" backup Tree --data-dir "$work/$1"; }

run on >/dev/null
run off >/dev/null
on_times=()
off_times=()
for ((i = 1; i <= RUNS; i++)); do
  on_times+=("$(run on)")
  off_times+=("$(run off)")
done
on_median=$(median "${on_times[@]}")
off_median=$(median "${off_times[@]}")
ratio=$(awk -v a="$on_median" -v b="$off_median" 'BEGIN { printf "%.3f", a / b }')
echo "backup, checked:     ${on_times[*]} s (median $on_median s)"
echo "backup, not checked: ${off_times[*]} s (median $off_median s)"
ok=$(awk -v r="$ratio" 'BEGIN { print (r <= 1.25) ? "yes" : "no" }')
echo "ratio checked/not checked: $ratio (target <= 1.25: $ok)"
[ "$ok" = yes ]
