#!/usr/bin/env bash
# Builds in release mode and runs benchmarks; figures go to stdout.
#   scripts/bench.sh              everything: the engine benchmarks, then the programs'
#   scripts/bench.sh engine       the bench_* programs (the engine inside one process)
#   scripts/bench.sh test daily history window   the programs as users run them (bench/*.sh,
#                                 with their default sizes)
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
"$root/scripts/setup.sh"
cmake -S "$root" -B "$root/build-bench" -G Ninja -DCMAKE_BUILD_TYPE=Release -DKORVESTA_BUILD_TESTS=OFF >/dev/null
cmake --build "$root/build-bench" --parallel 4 >/dev/null

what=("$@")
[ ${#what[@]} -gt 0 ] || what=(engine test daily history window)
for w in "${what[@]}"; do
  case $w in
    engine)
      for b in "$root"/build-bench/bench/bench_*; do
        [ -f "$b" ] && [ -x "$b" ] || continue
        echo "== $(basename "$b")"
        "$b"
      done
      ;;
    test | daily | history)
      echo "== bench/cli_$w.sh"
      BUILD_DIR="$root/build-bench" "$root/bench/cli_$w.sh"
      ;;
    window)
      echo "== bench/window.sh"
      BUILD_DIR="$root/build-bench" "$root/bench/window.sh"
      ;;
    *)
      echo "unknown benchmark $w (engine, test, daily, history, window)" >&2
      exit 2
      ;;
  esac
done
