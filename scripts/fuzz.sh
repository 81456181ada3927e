#!/usr/bin/env bash
# Builds the libFuzzer targets of fuzz/ with clang into build-fuzz/ and runs each for a time.
#   scripts/fuzz.sh [SECONDS] [TARGET...]
# SECONDS per target (default 60); TARGET names like "ini" or "fuzz_ini" (default: all).
# FUZZ_JOBS targets run at once (default 1). Inputs found go to scratch/fuzz/TARGET/corpus,
# crashes and hangs to scratch/fuzz/TARGET/ (crash-*, timeout-*, oom-*); the seeds in
# fuzz/corpus are only read. Exits 1 when a target found something.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
seconds=${1:-60}
[ $# -gt 0 ] && shift
"$root/scripts/setup.sh" clang libclang-rt-14-dev
build=$root/build-fuzz
BUILD_DIR="$build" "$root/scripts/build.sh" -DCMAKE_CXX_COMPILER=clang++ -DKORVESTA_FUZZ=ON \
  -DKORVESTA_BUILD_TESTS=OFF -DKORVESTA_BUILD_BENCH=OFF >/dev/null

targets=()
if [ $# -gt 0 ]; then
  for t in "$@"; do targets+=("${t#fuzz_}"); done
else
  for f in "$root"/fuzz/fuzz_*.cpp; do t=$(basename "$f" .cpp); targets+=("${t#fuzz_}"); done
fi

run_one() {
  local t=$1 out=$root/scratch/fuzz/$1 seeds=()
  mkdir -p "$out/corpus"
  if [ -d "$root/fuzz/corpus/$t" ]; then seeds=("$root/fuzz/corpus/$t"); fi
  touch "$out/start"
  # -timeout: an input that takes longer than 10 s is a hang.
  "$build/fuzz/fuzz_$t" -max_total_time="$seconds" -timeout=10 -rss_limit_mb=2048 \
    -print_final_stats=1 -artifact_prefix="$out/" "$out/corpus" "${seeds[@]}" >"$out/log" 2>&1 || true
  local runs found
  runs=$(sed -n 's/^stat::number_of_executed_units: *//p' "$out/log" | tail -1)
  found=$(find "$out" -maxdepth 1 -newer "$out/start" \( -name 'crash-*' -o -name 'timeout-*' -o -name 'oom-*' \
    -o -name 'leak-*' \) -printf '%f ')
  printf '%-12s %6ss %12s runs  %s\n' "$t" "$seconds" "${runs:-?}" "${found:-nothing found}"
}
export -f run_one
export root build seconds

mkdir -p "$root/scratch/fuzz"
printf '%s\n' "${targets[@]}" | xargs -P "${FUZZ_JOBS:-1}" -I{} bash -c 'run_one {}' | tee "$root/scratch/fuzz/summary"
! grep -q -E 'crash-|timeout-|oom-|leak-' "$root/scratch/fuzz/summary"
