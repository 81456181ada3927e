#!/usr/bin/env bash
# The window as users run it, offscreen (QT_QPA_PLATFORM=offscreen), driven by
# bench/window_driver.cpp: start-up, then selecting, test-importing and importing a GBK CSV of
# ROWS rows, each with the longest pause of the event loop and the peak memory, against
# korvesta-cli doing the same work in the same runs; then a batch of 10 M task lines and what
# each line costs in memory.
#   bench/window.sh [RUNS=3] [ROWS=2000000] [LINES=10000000]
# LINES=0 leaves the task-line run out.
source "$(dirname "$0")/lib.sh"
runs=${1:-3}
rows=${2:-2000000}
lines=${3:-10000000}
days=2500
driver="$build/bench/window_driver"
export QT_QPA_PLATFORM=offscreen

build_release
need_numpy
machine
cd "$work"

# save_rule PROGRAM FILE: the rule of the generated sources, for one more file; it joins the
# list at the top.
save_rule() {
  "$cli" --app-folder "$1" save-rule "$2" --list-sep '\r\n' --data-sep , --code 0 --time 2 --value 3 \
    --data-name 日线收盘 >/dev/null
}
small_source() {
  printf '代码,名称,日期,收盘\r\n600519,贵州茅台,2019-07-01,990.50\r\n000858,五粮液,2019-07-01,120.30\r\n' |
    iconv -f UTF-8 -t GBK >"$1"
}
# collect OUT PHASE [NAME]: the driver's RESULT line of PHASE into the runs of window-NAME
# (default PHASE), as "wall gap peak".
collect() {
  grep "^RESULT phase=$2 " "$1" | sed -E 's/.* seconds=([^ ]+) gap_ms=([^ ]+) peak_mib=([^ ]+).*/\1 \2 \3/' \
    >>"$work/times/window-${3:-$2}"
}
report_phase() {
  printf '  %-32s wall min %7.3f s, median %7.3f s; longest event-loop gap min %8.1f ms, median %8.1f ms; peak median %5.0f MiB\n' \
    "window $1" "$(minimum "window-$1" 1)" "$(median "window-$1" 1)" "$(minimum "window-$1" 2)" \
    "$(median "window-$1" 2)" "$(median "window-$1" 3)"
}

# --- select, test, import: a small source at the top (what start-up selects), the large one below
stocks=$(((rows + days - 1) / days))
ws="$work/ws"
"$python" "$root/bench/make_workspace.py" "$ws" --stocks "$stocks" --days "$days"
small_source "$ws/program/data/small.csv"
save_rule "$ws/program" "$ws/program/data/small.csv"
store="$ws/tdx/T0002/signals/signals_user_5"
reset() { rm -rf "$store" "$ws/program/bak" && mkdir -p "$store" && sync; }
echo "source: $((stocks * days)) rows, $(($(stat -c %s "$ws/program/data/history.txt") / 1048576)) MiB of GBK; a small source above it in the list"
for run in $(seq "$runs"); do
  reset
  measure window-steps "$work/steps.out" "$driver" steps "$ws/program"
  for phase in startup select test import; do collect "$work/steps.out" "$phase"; done
  measure cli-test "$work/cli-test.out" "$cli" --app-folder "$ws/program" test "$ws/program/data/history.txt"
  reset
  measure cli-import "$work/cli-import.out" "$cli" --app-folder "$ws/program" --yes import --all
done
grep '^RESULT task_lines' "$work/steps.out" | sed 's/^RESULT /  window import: /'
report window-steps "window_driver steps (process)"
for phase in select test import; do report_phase "$phase"; done
report cli-test "korvesta-cli test"
report cli-import "korvesta-cli import --all"
ratio window-select cli-test "window select / korvesta-cli test"
ratio window-test cli-test "window test / korvesta-cli test"
ratio window-import cli-import "window import / korvesta-cli import"
echo "  target: no event-loop gap over 100 ms"

# --- 10 M task lines: the source in four files between two small ones, so the window ends
# showing a small text and the memory left is the lines'
if [ "$lines" -gt 0 ]; then
  rm -rf "$ws"
  stocks=$(((lines + days - 1) / days))
  "$python" "$root/bench/make_workspace.py" "$ws" --stocks "$stocks" --days "$days"
  data="$ws/program/data"
  (cd "$data" && split -n l/4 -d --additional-suffix=.csv history.txt part && rm history.txt)
  : >"$ws/program/文件列表.txt"
  small_source "$data/small.csv"
  small_source "$data/last.csv"
  for f in last part03 part02 part01 part00 small; do save_rule "$ws/program" "$data/$f.csv"; done
  echo
  echo "task lines: $((stocks * days)) rows in 4 files, imported in one batch"
  for run in $(seq "$runs"); do
    reset
    measure window-lines "$work/lines.out" "$driver" lines "$ws/program"
    collect "$work/lines.out" import batch
    grep '^RESULT task_lines' "$work/lines.out" | sed -E 's/.*task_lines=([^ ]+) .*bytes_per_line=([^ ]+) utf8_text_per_line=([^ ]+) utf16_text_per_line=([^ ]+).*/\1 \2 \3 \4/' \
      >>"$work/times/per-line"
  done
  report window-lines "window_driver lines (process)"
  report_phase batch
  awk -v n="$(tail -1 "$work/times/per-line" | cut -d' ' -f1)" -v m="$(median per-line 2)" -v b="$(minimum per-line 2)" \
    -v u8="$(median per-line 3)" -v u16="$(median per-line 4)" -v runs="$runs" 'BEGIN {
      printf "  %d task lines: %.1f bytes a line (median of %d runs; min %.1f), of which the text is %.1f bytes in UTF-8, %.1f in UTF-16\n", n, m, runs, b, u8, u16
      printf "  beyond the text: %.1f bytes a line over UTF-8, %.1f over UTF-16 (target at most 40)\n", m - u8, m - u16
    }'
fi
finish
