#!/usr/bin/env bash
# Builds in release mode and runs every benchmark; figures go to stdout.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
"$root/scripts/setup.sh"
BUILD_DIR="$root/build-bench" BUILD_TYPE=Release "$root/scripts/build.sh" -DKORVESTA_BUILD_TESTS=OFF >/dev/null
for b in "$root"/build-bench/bench/bench_*; do
  [ -f "$b" ] && [ -x "$b" ] || continue
  echo "== $(basename "$b")"
  "$b"
done
