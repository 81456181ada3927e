# Shared by the benchmarks of the programs (bench/cli_*.sh, bench/window.sh); sourced, not run.
# They time the release build of the programs from a working folder outside the checkout, on
# data made by bench/make_workspace.py, and print for each contender the minimum and median
# wall time of its runs, its CPU time (user + sys) and its peak memory, with ratios against
# floors and peers measured in the same runs, since the machine is often shared.
#   BUILD_DIR         the release build (default build-bench; built here when missing or stale)
#   KORVESTA_BENCH_WORK  where the working folders go (default: a new folder under /tmp)
#   KORVESTA_BENCH_CACHE where npm packages go (default ~/.cache/korvesta-bench)
set -euo pipefail

root=$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)
build=${BUILD_DIR:-$root/build-bench}
cli="$build/src/cli/korvesta-cli"
python=/usr/bin/python3 # Debian's, where python3-pandas is installed
cache=${KORVESTA_BENCH_CACHE:-$HOME/.cache/korvesta-bench}
work=$(mktemp -d "${KORVESTA_BENCH_WORK:-/tmp}/korvesta-bench.XXXXXX")
trap 'cd /; rm -rf "$work"' EXIT
mkdir -p "$work/times"

# The release build of the programs and the benchmarks, at most 4 compile jobs (a shared machine).
build_release() {
  "$root/scripts/setup.sh" >/dev/null
  cmake -S "$root" -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=Release -DKORVESTA_BUILD_TESTS=OFF >/dev/null
  cmake --build "$build" --parallel 4 >/dev/null
}

apt_install() {
  local missing=()
  for p in "$@"; do
    dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed" || missing+=("$p")
  done
  [ ${#missing[@]} -eq 0 ] && return
  local sudo_cmd=""
  [ "$(id -u)" -ne 0 ] && sudo_cmd="sudo"
  $sudo_cmd apt-get update >/dev/null
  DEBIAN_FRONTEND=noninteractive $sudo_cmd apt-get install -y --no-install-recommends "${missing[@]}" >/dev/null
}

need_numpy() { apt_install python3-numpy; }
need_pandas() { apt_install python3-numpy python3-pandas; }

# The npm peers, installed once into the cache folder, never into the checkout.
polars_version=0.26.1
duckdb_version=1.5.6-r.1
need_node_peers() {
  command -v node >/dev/null && command -v npm >/dev/null || apt_install nodejs npm
  local node="$cache/node"
  if ! [ -f "$node/node_modules/nodejs-polars-linux-x64-gnu/package.json" ] ||
    ! grep -q "\"version\": \"$polars_version\"" "$node/node_modules/nodejs-polars/package.json" ||
    ! grep -q "\"version\": \"$duckdb_version\"" "$node/node_modules/@duckdb/node-api/package.json"; then
    mkdir -p "$node"
    [ -f "$node/package.json" ] || echo '{"name": "korvesta-bench-peers", "private": true}' >"$node/package.json"
    (cd "$node" && npm install --no-audit --no-fund --loglevel=error \
      "nodejs-polars@$polars_version" "nodejs-polars-linux-x64-gnu@$polars_version" \
      "@duckdb/node-api@$duckdb_version" >/dev/null)
  fi
  export NODE_PATH="$node/node_modules"
}

# A C program under bench/, built into the working folder.
build_c() { cc -O2 -o "$work/$1" "$root/bench/$1.c"; }

machine() {
  echo "machine: $(nproc) cores ($(grep -m1 'model name' /proc/cpuinfo | cut -d: -f2 | sed 's/^ *//')), $(awk '/MemTotal/ {printf "%.0f GiB", $2 / 1048576}' /proc/meminfo), $(uname -sr)"
  echo "load at start: $(cut -d' ' -f1-3 /proc/loadavg)"
}
finish() { echo "load at end: $(cut -d' ' -f1-3 /proc/loadavg)"; }

# measure NAME OUT CMD... runs CMD once with its stdout in OUT and its stderr in OUT.err, and
# adds its wall seconds, CPU seconds and peak resident MiB to NAME's runs.
measure() {
  local name=$1 out=$2
  shift 2
  local start end
  start=$(date +%s%N)
  if ! /usr/bin/time -f "%U %S %M" -o "$work/times/last" "$@" >"$out" 2>"$out.err"; then
    echo "$name failed:" >&2
    tail -5 "$out.err" >&2
    exit 1
  fi
  end=$(date +%s%N)
  awk -v wall="$(((end - start) / 1000))" '{printf "%.3f %.2f %.0f\n", wall / 1e6, $1 + $2, $3 / 1024}' \
    "$work/times/last" >>"$work/times/$name"
}

# column N (1 wall, 2 cpu, 3 peak) of NAME's runs, sorted
values() { awk -v c="$2" '{print $c}' "$work/times/$1" | sort -g; }
minimum() { values "$1" "$2" | head -1; }
median() { values "$1" "$2" | awk '{v[NR] = $1} END {print v[int((NR + 1) / 2)]}'; }

# One line per contender: wall min and median, CPU median, peak median.
report() {
  local name=$1 label=${2:-$1}
  printf '  %-32s wall min %7.3f s, median %7.3f s; cpu median %7.2f s; peak median %6.0f MiB (%d runs)\n' \
    "$label" "$(minimum "$name" 1)" "$(median "$name" 1)" "$(median "$name" 2)" "$(median "$name" 3)" \
    "$(wc -l <"$work/times/$name")"
}

# ratio A B LABEL [NOTE]: how many times A's wall time is B's, min against min and median
# against median.
ratio() {
  local a=$1 b=$2 label=$3 note=${4:-}
  awk -v a1="$(minimum "$a" 1)" -v b1="$(minimum "$b" 1)" -v a2="$(median "$a" 1)" -v b2="$(median "$b" 1)" \
    -v label="$label" -v note="$note" \
    'BEGIN {printf "  %-44s %5.2fx (min/min), %5.2fx (median/median)%s\n", label, a1 / b1, a2 / b2, note == "" ? "" : "; " note}'
}
