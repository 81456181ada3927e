#!/usr/bin/env bash
# A history import of STOCKS x DAYS rows into new series files: korvesta-cli against the
# pandas + numpy script a user would write (bench/pandas_import.py), with the bytes compared.
#   bench/history_vs_pandas.sh [STOCKS=2000] [DAYS=2500] [RUNS=3]
# BUILD_DIR names the build to use (default build-bench, made by scripts/bench.sh).
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
stocks=${1:-2000}
days=${2:-2500}
runs=${3:-3}
cli="${BUILD_DIR:-$root/build-bench}/src/cli/korvesta-cli"
python=/usr/bin/python3 # Debian's, where python3-pandas is installed
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT

"$python" "$root/bench/make_workspace.py" "$work/ws" --stocks "$stocks" --days "$days"
series="$work/ws/tdx/T0002/signals/signals_user_5"
source="$work/ws/program/data/history.txt"
rows=$((stocks * days))
echo "source: $rows rows, $(($(stat -c %s "$source") / 1048576)) MiB, into $stocks new files"

# wall seconds and peak resident MiB of a command
measure() {
  /usr/bin/time -f "%e %M" -o "$work/time" "$@" >/dev/null
  awk '{printf "%s %.0f", $1, $2 / 1024}' "$work/time"
}

ours=()
theirs=()
for run in $(seq "$runs"); do
  rm -rf "$series" "$work/pandas" "$work/ws/program/bak"
  mkdir -p "$series"
  read -r t m <<<"$(measure "$cli" --app-folder "$work/ws/program" --yes import --all)"
  ours+=("$t")
  echo "run $run: korvesta-cli $t s, peak $m MiB"
  read -r t m <<<"$(measure "$python" "$root/bench/pandas_import.py" "$source" "$work/pandas")"
  theirs+=("$t")
  echo "run $run: pandas      $t s, peak $m MiB"
  if ! diff -rq "$series" "$work/pandas" >/dev/null; then
    echo "the files differ:"; diff -rq "$series" "$work/pandas" | head -5
    exit 1
  fi
  echo "run $run: $(find "$series" -type f | wc -l) files, bytes identical"
done

stats() { printf '%s\n' "$@" | sort -g | awk '{v[NR]=$1} END {printf "best %s s, median %s s", v[1], v[int((NR+1)/2)]}'; }
best() { printf '%s\n' "$@" | sort -g | head -1; }
median() { printf '%s\n' "$@" | sort -g | awk '{v[NR]=$1} END {print v[int((NR+1)/2)]}'; }
echo "korvesta-cli: $(stats "${ours[@]}")"
echo "pandas:       $(stats "${theirs[@]}")"
awk -v a="$(best "${theirs[@]}")" -v b="$(best "${ours[@]}")" -v c="$(median "${theirs[@]}")" \
  -v d="$(median "${ours[@]}")" \
  'BEGIN {printf "korvesta-cli is %.2fx faster than pandas (best against best), %.2fx (median against median); target at least 2x\n", a / b, c / d}'
