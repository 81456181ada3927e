#!/usr/bin/env bash
# Kills batch imports and restores with SIGKILL at random moments, then checks what they left and
# what the next run makes of it. Not run by CTest.
#   scripts/crash_test.sh [KILLS=40] [STOCKS=2000]
# BUILD_DIR names the build to use (default build).
#
# The TongDaXin folder goes through three states: S0 as laid out, S1 after a first batch (whose
# restore point leads back to S0), S2 after a second batch that adds two days to every series file,
# creates one file in ten and rewrites extern_user.txt (its restore point leads back to S1).
#  - A second batch killed at a random moment must leave every file as in S1 or as in S2 (no torn
#    file); the next run, a restore, must then give S1, or S0 when the killed batch had changed
#    nothing yet and so kept the restore point of the first.
#  - A restore of S2 killed at a random moment must leave every file as in S2 or as in S1; the
#    next restore must then give S1.
#  - A run that ends by itself with exit 0 must leave a state the restore after it undoes whole.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
kills_wanted=${1:-40}
stocks=${2:-2000}
cli="${BUILD_DIR:-$root/build}/src/cli/korvesta-cli"
python=/usr/bin/python3
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT

"$python" "$root/bench/make_workspace.py" "$work/ws" --stocks "$stocks" --days 2 --stored 500 --next 2
program="$work/ws/program"
signals="$work/ws/tdx/T0002/signals"
# One stock in ten has no file yet: the batches create them.
find "$signals/signals_user_5" -name '*.dat' | sort | awk 'NR % 10 == 0' | xargs rm -f
# A string source beside the series one.
printf '600000|机构买入|1234.5\r\n000001|游资卖出|-356.25\r\n' | iconv -f UTF-8 -t GBK > "$program/data/lhb.txt"
printf '600000|机构卖出|99\r\n000002|游资买入|7.5\r\n' | iconv -f UTF-8 -t GBK > "$program/data/lhb.next"
printf '0|000001|12|旧的一行|1.000\r\n' | iconv -f UTF-8 -t GBK > "$signals/extern_user.txt"
printf '\r\n[%s]\r\n列表分隔符={n}\r\n数据分隔符=|\r\n数据号=龙虎榜\r\n代码序号=0\r\n时间序号=\r\n字符串序号=1\r\n数值序号=2\r\n' \
  "$program/data/lhb.txt" | iconv -f UTF-8 -t GBK >> "$program/Korvesta_setup.ini"
printf '%s\r\n' "$program/data/lhb.txt" | iconv -f UTF-8 -t GBK >> "$program/文件列表.txt"
# A second series source, after the first, that corrects the newest day of one stock in five: a
# file the first source added to in place is replaced whole by the same batch.
"$python" - "$program/data" <<'EOF'
import sys
folder = sys.argv[1]
for days, fix in (("history.txt", "fix.txt"), ("history.next", "fix.next")):
    rows = open("%s/%s" % (folder, days), "rb").read().split(b"\r\n")
    newest = {}
    for row in rows[1:]:
        cells = row.split(b",")
        if len(cells) == 4 and (cells[0] not in newest or cells[2] > newest[cells[0]][2]):
            newest[cells[0]] = cells
    fixed = [b",".join(cells[:3] + [b"%.2f" % (float(cells[3]) + 1)])
             for at, (_, cells) in enumerate(sorted(newest.items())) if at % 5 == 0]
    open("%s/%s" % (folder, fix), "wb").write(b"\r\n".join([rows[0]] + fixed) + b"\r\n")
EOF
printf '\r\n[%s]\r\n列表分隔符={n}\r\n数据分隔符=,\r\n数据号=日线收盘\r\n代码序号=0\r\n时间序号=2\r\n字符串序号=\r\n数值序号=3\r\n' \
  "$program/data/fix.txt" | iconv -f UTF-8 -t GBK >> "$program/Korvesta_setup.ini"
printf '%s\r\n' "$program/data/fix.txt" | iconv -f UTF-8 -t GBK >> "$program/文件列表.txt"

# The state of the TongDaXin folder: every file by its path, with a hash of its bytes. The lock
# file and staging files are no state; staging files are counted apart.
state() {
  "$python" - "$signals" "$1" <<'EOF'
import hashlib, json, os, sys
top, out = sys.argv[1], sys.argv[2]
files = {}
for folder, _, names in os.walk(top):
    for name in names:
        if ".kvstage-" in name or name == "korvesta.lock":
            continue
        path = os.path.join(folder, name)
        with open(path, "rb") as f:
            files[os.path.relpath(path, top)] = hashlib.sha1(f.read()).hexdigest()
json.dump(files, open(out, "w"))
EOF
}
# Files of state $1 that are as in none of the states after it: torn or wrong. With CRASH_DEBUG
# set, the first of them go to stderr.
others() {
  "$python" - "$@" <<'EOF'
import json, os, sys
now, *states = (json.load(open(p)) for p in sys.argv[1:])
paths = set(now).union(*states)
odd = sorted(p for p in paths if now.get(p) not in [state.get(p) for state in states])
if os.environ.get("CRASH_DEBUG"):
    for p in odd[:5]:
        print("  %s: %s, not one of %s" % (p, now.get(p), [state.get(p) for state in states]), file=sys.stderr)
print(len(odd))
EOF
}
same() { [ "$(others "$1" "$2")" -eq 0 ]; }
staging() { find "$work/ws" -name '*.kvstage-*' | wc -l; }
snapshot() { rm -rf "$work/$1" && mkdir -p "$work/$1" && cp -a "$signals" "$work/$1/signals" && { [ ! -d "$program/bak" ] || cp -a "$program/bak" "$work/$1/bak"; }; }
# Puts a snapshot back: TongDaXin's folder and the restore point as they were.
back_to() { rm -rf "$signals" "$program/bak" && cp -a "$work/$1/signals" "$signals" && { [ ! -d "$work/$1/bak" ] || cp -a "$work/$1/bak" "$program/bak"; }; }
run_import() { "$cli" --app-folder "$program" --yes import --all >/dev/null 2>&1; }
run_restore() { "$cli" --app-folder "$program" --yes restore >/dev/null 2>&1; }
# Times a command, in seconds.
timed() { local start; start=$(date +%s.%N); "$@"; echo "$(date +%s.%N) - $start" | bc; }

state "$work/s0.json"
run_import
state "$work/s1.json"
snapshot s1
cp "$program/data/history.next" "$program/data/history.txt"
cp "$program/data/lhb.next" "$program/data/lhb.txt"
cp "$program/data/fix.next" "$program/data/fix.txt"
# Between the sources of the second batch a corrected file is as the first source left it.
cp "$program/data/fix.txt" "$work/fix.txt" && head -1 "$work/fix.txt" >"$program/data/fix.txt"
run_import || true
state "$work/between.json"
back_to s1
cp "$work/fix.txt" "$program/data/fix.txt"
inodes() { find "$signals/signals_user_5" -name '*.dat' -printf '%f %i\n' | sort; }
inodes >"$work/s1.inodes"
batch_took=$(timed run_import)
state "$work/s2.json"
in_place=$(inodes | join - "$work/s1.inodes" | awk '$2 == $3' | wc -l)
snapshot s2
restore_took=$(timed run_restore)
state "$work/check.json"
same "$work/check.json" "$work/s1.json" || { echo "a complete restore does not give S1" >&2; exit 1; }
echo "$stocks stocks, $(( stocks / 10 )) files created, $in_place added to in place: a batch takes ${batch_took} s, a restore ${restore_took} s"

torn=0
wrong=0
unrecorded=0
left_most=0
# Runs the command from snapshot $1 and kills it at a random moment ($delay) of a little more than
# its usual run time $2, so that some runs end by themselves ($ended, with exit code $code). Then
# counts the files that are neither as in state $3 nor as in state $4 (torn) and the staging files,
# and runs the next run, a restore. What it restored is in restored.json, the state it found in
# after.json.
kill_at_random() {
  local from=$1 took=$2 old=$3 new=$4; shift 4
  back_to "$from"
  delay="after $(echo "scale=3; $took * 1.2 * $RANDOM / 32767" | bc) s"
  # the program itself, not a shell around it: a killed shell would leave it running
  "$cli" --app-folder "$program" --yes "$@" >/dev/null 2>&1 &
  local pid=$!
  sleep "$(echo "$delay" | cut -d' ' -f2)"
  ended=0
  code=0
  if ! kill -KILL "$pid" 2>/dev/null; then ended=1; fi
  wait "$pid" 2>/dev/null || code=$?
  after_kill
}
# Counts what the killed run left and runs the restore after it. A killed batch may also leave a
# file as it was between its sources.
after_kill() {
  state "$work/after.json"
  if [ "$old" = "$work/s1.json" ]; then
    bad=$(others "$work/after.json" "$old" "$work/between.json" "$new")
  else
    bad=$(others "$work/after.json" "$old" "$new")
  fi
  torn=$((torn + bad))
  left=$(staging)
  [ "$left" -gt "$left_most" ] && left_most=$left
  run_restore || true
  state "$work/restored.json"
}
# Runs a batch from snapshot $1 under strace, which kills it as it enters the $3th of the system
# calls $2 on one of its threads, then as kill_at_random.
kill_inside() {
  local from=$1 calls=$2 nth=$3 old=$4 new=$5
  back_to "$from"
  delay="at the ${nth}th of $calls"
  ended=0
  code=0
  # waited for in the background, so the shell does not tell of the kill
  strace -f -qq -o /dev/null -e trace="$calls" -e inject="$calls":signal=KILL:when="$nth" \
    "$cli" --app-folder "$program" --yes import --all >/dev/null 2>&1 &
  wait $! 2>/dev/null || code=$?
  [ "$code" -eq 137 ] || ended=1
  after_kill
}
# The most of the system calls $1 one thread of a complete second batch makes.
most_per_thread() {
  back_to s1
  strace -f -qq -o "$work/calls" -e trace="$1" "$cli" --app-folder "$program" --yes import --all >/dev/null 2>&1
  awk '{n[$1]++} END {m = 0; for (t in n) if (n[t] > m) m = n[t]; print m}' "$work/calls"
}
how_it_ended() { if [ "$ended" -eq 1 ]; then echo "ended by itself (exit $code)"; else echo "killed $delay"; fi; }
# Counts a wrong state; a run that exited 0 before it counts as one whose change went unrecorded.
count_wrong() {
  wrong=$((wrong + 1))
  if [ "$ended" -eq 1 ] && [ "$code" -eq 0 ]; then unrecorded=$((unrecorded + 1)); fi
}

# What the restore after a killed second batch gave.
judge_batch() {
  verdict=ok
  if same "$work/after.json" "$work/s1.json"; then
    # nothing was changed: the restore point of either batch is right
    same "$work/restored.json" "$work/s1.json" || same "$work/restored.json" "$work/s0.json" || verdict=wrong
  else
    same "$work/restored.json" "$work/s1.json" || verdict=wrong
  fi
  [ "$verdict" = ok ] || count_wrong
}

batch_kills=0
batch_ended=0
while [ "$batch_kills" -lt "$kills_wanted" ]; do
  kill_at_random s1 "$batch_took" "$work/s1.json" "$work/s2.json" import --all
  judge_batch
  if [ "$ended" -eq 1 ]; then batch_ended=$((batch_ended + 1)); else batch_kills=$((batch_kills + 1)); fi
  echo "batch $(how_it_ended): $bad torn, $left staging files, then restore: $verdict"
done

# Inside the commit: half of them at a record added in place, half at a rename, link or flush.
inside_kills=0
inside_ended=0
half_done=0
if command -v strace >/dev/null; then
  appends_most=$(most_per_thread pwrite64)
  steps_most=$(most_per_thread rename,link,syncfs)
  while [ "$inside_kills" -lt "$kills_wanted" ]; do
    calls=rename,link,syncfs
    most=$steps_most
    if [ $(( (inside_kills + inside_ended) % 2 )) -eq 0 ] && [ "$appends_most" -gt 0 ]; then
      calls=pwrite64
      most=$appends_most
    fi
    kill_inside s1 "$calls" $(( RANDOM % most + 1 )) "$work/s1.json" "$work/s2.json"
    judge_batch
    if [ "$ended" -eq 1 ]; then inside_ended=$((inside_ended + 1)); else inside_kills=$((inside_kills + 1)); fi
    if ! same "$work/after.json" "$work/s1.json" && ! same "$work/after.json" "$work/s2.json"; then
      half_done=$((half_done + 1))
    fi
    echo "batch $(how_it_ended): $bad torn, $left staging files, then restore: $verdict"
  done
else
  echo "no strace: no kills inside the commit"
fi

restore_kills=0
restore_ended=0
while [ "$restore_kills" -lt "$kills_wanted" ]; do
  kill_at_random s2 "$restore_took" "$work/s2.json" "$work/s1.json" restore
  verdict=ok
  same "$work/restored.json" "$work/s1.json" || { verdict=wrong; count_wrong; }
  if [ "$ended" -eq 1 ]; then restore_ended=$((restore_ended + 1)); else restore_kills=$((restore_kills + 1)); fi
  echo "restore $(how_it_ended): $bad torn, $left staging files, then restore: $verdict"
done

# The next complete batch removes what the killed ones left and writes everything.
back_to s1
run_import
state "$work/final.json"
remaining=$(staging)
same "$work/final.json" "$work/s2.json" || wrong=$((wrong + 1))

echo "killed batches: $batch_kills (runs that ended before their kill: $batch_ended)"
echo "batches killed inside their commit: $inside_kills, $half_done of them with some files changed and some not (runs that ended before their kill: $inside_ended)"
echo "killed restores: $restore_kills (runs that ended before their kill: $restore_ended)"
echo "torn files after the kills: $torn"
echo "wrong states after the next run: $wrong"
echo "runs that exited 0 with a change restore did not undo: $unrecorded"
echo "staging files seen after a kill: at most $left_most"
echo "staging files left after the next complete run: $remaining"
[ "$torn" -eq 0 ] && [ "$wrong" -eq 0 ] && [ "$unrecorded" -eq 0 ] && [ "$remaining" -eq 0 ]
