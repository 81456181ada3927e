#!/usr/bin/env bash
# Kills a large batch import with SIGKILL at random moments, then checks what it left: every
# series file must be whole, either as before the batch or as a complete batch writes it, and
# the next complete batch must leave no staging file behind. Not run by CTest.
#   scripts/crash_test.sh [KILLS=25] [STOCKS=3000]
# BUILD_DIR names the build to use (default build).
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
kills_wanted=${1:-25}
stocks=${2:-3000}
cli="${BUILD_DIR:-$root/build}/src/cli/korvesta-cli"
python=/usr/bin/python3
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT

# Each stock has 500 stored days; the batch adds two more to every file and backs each one up.
"$python" "$root/bench/make_workspace.py" "$work/ws" --stocks "$stocks" --days 2 --stored 500
program="$work/ws/program"
series="$work/ws/tdx/T0002/signals/signals_user_5"
cp -a "$series" "$work/before"

# The state a complete batch leaves, and how long it takes.
start=$(date +%s.%N)
"$cli" --app-folder "$program" --yes import --all >/dev/null
took=$(echo "$(date +%s.%N) - $start" | bc)
cp -a "$series" "$work/after"
rm -rf "$series" "$program/bak" && cp -a "$work/before" "$series"
echo "batch: $stocks series files changed, a complete run takes ${took} s"

staging() { find "$work/ws" -name '*.kvstage-*' | wc -l; }

kills=0
finished=0
torn=0
left_total=0
left_most=0
while [ "$kills" -lt "$kills_wanted" ]; do
  # Every file back as before the batch; what the killed runs left stays where it is.
  for f in "$work/before"/*; do cp -p "$f" "$series/"; done
  delay=$(echo "scale=3; $took * $RANDOM / 32767" | bc)
  "$cli" --app-folder "$program" --yes import --all >/dev/null 2>&1 &
  pid=$!
  sleep "$delay"
  if kill -KILL "$pid" 2>/dev/null; then
    kills=$((kills + 1))
  else
    finished=$((finished + 1))
  fi
  wait "$pid" 2>/dev/null || true
  bad=0
  for f in "$work/before"/*; do
    name=$(basename "$f")
    if ! cmp -s "$series/$name" "$f" && ! cmp -s "$series/$name" "$work/after/$name"; then
      bad=$((bad + 1))
    fi
  done
  # a backup that is there holds the file as it was before the batch
  for f in "$program/bak/signals/signals_user_5"/*.dat; do
    [ -e "$f" ] || continue
    cmp -s "$f" "$work/before/$(basename "$f")" || bad=$((bad + 1))
  done
  torn=$((torn + bad))
  left=$(staging)
  left_total=$((left_total + left))
  [ "$left" -gt "$left_most" ] && left_most=$left
  echo "kill after ${delay} s: $bad torn files, $left staging files in the folders"
done

# The next complete batch removes what the killed ones left and writes everything.
for f in "$work/before"/*; do cp -p "$f" "$series/"; done
"$cli" --app-folder "$program" --yes import --all >/dev/null
remaining=$(staging)
wrong=0
for f in "$work/after"/*; do
  cmp -s "$series/$(basename "$f")" "$f" || wrong=$((wrong + 1))
done

echo "killed runs: $kills (runs that ended before their kill: $finished)"
echo "torn series or backup files after the kills: $torn"
echo "staging files seen after a kill: at most $left_most at once, $left_total counted over all kills"
echo "staging files left after the next complete run: $remaining"
echo "files not as a complete run writes them: $wrong"
[ "$torn" -eq 0 ] && [ "$remaining" -eq 0 ] && [ "$wrong" -eq 0 ]
