#!/usr/bin/env bash
# The window under random commands (tests/stress/stress_form1.cpp: selections, test imports,
# saves, batches, 停止 while a batch waits for a page that never comes, the web source dialog,
# the menu, undo, closing and tearing the window down mid-job), run once with ThreadSanitizer
# against a Qt built with it (scripts/tsan_qt.sh) and once with AddressSanitizer and
# UndefinedBehaviorSanitizer. Fails unless both end with no report. Not run by CTest.
#   scripts/stress_gui.sh [ACTIONS=600] [SEED=1]
# TSAN_BUILD and ASAN_BUILD name the build folders (build-tsan, build-san); JOBS the build's jobs (4).
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
actions=${1:-600}
seed=${2:-1}
jobs=${JOBS:-4}
tsan=${TSAN_BUILD:-$root/build-tsan}
asan=${ASAN_BUILD:-$root/build-san}
logs=$(mktemp -d)
trap 'rm -rf "$logs"' EXIT

qt=$(JOBS=$jobs bash "$root/scripts/tsan_qt.sh")
cmake -S "$root" -B "$tsan" -G Ninja -DKORVESTA_TSAN=ON -DKORVESTA_BUILD_BENCH=OFF -DCMAKE_PREFIX_PATH="$qt" >/dev/null
cmake --build "$tsan" --parallel "$jobs" --target stress_form1 >/dev/null
cmake -S "$root" -B "$asan" -G Ninja -DKORVESTA_SANITIZE=ON -DKORVESTA_BUILD_BENCH=OFF >/dev/null
cmake --build "$asan" --parallel "$jobs" --target stress_form1 >/dev/null

status=0
# run NAME PATTERN COMMAND...: the run's summary, and how many reports it printed
run() {
  local name=$1 pattern=$2
  shift 2
  local log="$logs/$name.log" code=0
  QT_QPA_PLATFORM=offscreen "$@" "$actions" "$seed" >"$log" 2>&1 || code=$?
  local reports
  reports=$(grep -c "$pattern" "$log" || true)
  echo "== $name: exit $code, $reports reports"
  sed -n '/^actions /,$p' "$log" | grep -v "^ThreadSanitizer: reported"
  if [ "$code" -ne 0 ] || [ "$reports" -ne 0 ]; then
    grep -A40 -m3 "$pattern" "$log" || tail -40 "$log"
    status=1
  fi
}
TSAN_OPTIONS="halt_on_error=0 history_size=4 suppressions=$root/scripts/tsan.supp" QT_PLUGIN_PATH="$qt/plugins" \
  run threadsanitizer "WARNING: ThreadSanitizer" "$tsan/tests/stress_form1"
ASAN_OPTIONS="detect_leaks=1" UBSAN_OPTIONS="print_stacktrace=1" \
  run addresssanitizer "ERROR: AddressSanitizer\|ERROR: LeakSanitizer\|runtime error" "$asan/tests/stress_form1"
exit $status
