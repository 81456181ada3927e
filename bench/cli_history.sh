#!/usr/bin/env bash
# A history import as users run it: `korvesta-cli import --all` of a GBK CSV of STOCKS x 2500
# days into new series files, quiet and with its task lines printed to a file, against three
# peers that write the same bytes (checked with diff -r) through staging files, one syncfs and
# renames, as the importer does: Polars (bench/peer_polars.js), DuckDB (bench/peer_duckdb.js)
# and pandas (bench/pandas_import.py). On all cores, then on 2 (taskset -c 0,1), where the
# importer is also run with one thread (KORVESTA_THREADS=1).
#   bench/cli_history.sh [RUNS=3] [ROWS...=5000000 12500000]
# LINE_ENDS=lf makes the source's lines end in LF; CORE_SETS (default "all 0,1") names the
# CPU lists to run on.
source "$(dirname "$0")/lib.sh"
runs=${1:-3}
shift || true
sizes=("$@")
[ ${#sizes[@]} -gt 0 ] || sizes=(5000000 12500000)
days=2500
read -r -a core_sets <<<"${CORE_SETS:-all 0,1}"
lf=()
[ "${LINE_ENDS:-crlf}" = lf ] && lf=(--lf)

build_release
need_pandas
need_node_peers
machine
peers=(polars duckdb pandas)

# peer NAME SOURCE FOLDER: the command line of a peer
peer() {
  case $1 in
    polars) echo node "$root/bench/peer_polars.js" "$2" "$3" ;;
    duckdb) echo node "$root/bench/peer_duckdb.js" "$2" "$3" ;;
    pandas) echo "$python" "$root/bench/pandas_import.py" "$2" "$3" ;;
  esac
}

# First the peers must agree with the importer where they could differ: stored files to merge,
# a date given twice (the last one counts), dates before the stored ones.
check_peers() {
  local ws="$work/check" store
  "$python" "$root/bench/make_workspace.py" "$ws" --stocks 20 --days 30 --stored 40 "${lf[@]}" >/dev/null
  store="$ws/tdx/T0002/signals/signals_user_5"
  local eol=$'\r\n'
  [ ${#lf[@]} -gt 0 ] && eol=$'\n'
  printf "000001,x,2010-01-05,1.11$eol""000001,x,2010-01-05,2.22$eol""000002,y,2010-12-31,3.33$eol""000002,y,2010-12-31,4.44$eol""000001,x,2009-06-01,5.55$eol" \
    >>"$ws/program/data/history.txt"
  ln -s history.txt "$ws/program/data/history.csv"
  for p in "${peers[@]}"; do
    cp -a "$store" "$ws/$p"
    $(peer "$p" "$ws/program/data/history.csv" "$ws/$p") >/dev/null
  done
  "$cli" --app-folder "$ws/program" --yes --quiet import --all >/dev/null
  for p in "${peers[@]}"; do
    if ! diff -rq "$store" "$ws/$p" >/dev/null; then
      echo "$p writes other bytes than korvesta-cli on the check case:"
      diff -rq "$store" "$ws/$p" | head -3
      exit 1
    fi
  done
  echo "check: the peers write the importer's bytes when merging stored files and repeated dates"
}
check_peers

for rows in "${sizes[@]}"; do
  stocks=$(((rows + days - 1) / days))
  ws="$work/ws"
  rm -rf "$ws"
  "$python" "$root/bench/make_workspace.py" "$ws" --stocks "$stocks" --days "$days" "${lf[@]}"
  program="$ws/program"
  store="$ws/tdx/T0002/signals/signals_user_5"
  source_file="$program/data/history.txt"
  ln -s history.txt "$program/data/history.csv" # Polars reads a path as a file only when it ends in .csv
  echo
  echo "== $((stocks * days)) rows ($(($(stat -c %s "$source_file") / 1048576)) MiB of GBK, ${LINE_ENDS:-crlf}) into $stocks new files"
  cd "$work"
  for cores in "${core_sets[@]}"; do
    pin=()
    tag=$(nproc)
    if [ "$cores" != all ]; then
      pin=(taskset -c "$cores")
      tag=$(taskset -c "$cores" nproc)
    fi
    # the store empty and everything written before on disk, so no run flushes another's writes
    clean() { rm -rf "$store" "$program/bak" "$work/out" "$work/lines.log" && mkdir -p "$store" && sync; }
    contenders=(quiet lines)
    [ "$tag" -le 2 ] && contenders+=(one-thread)
    for run in $(seq "$runs"); do
      for c in "${contenders[@]}"; do
        clean
        case $c in
          quiet) measure "$rows-$tag-quiet" "$work/quiet.log" "${pin[@]}" "$cli" --app-folder "$program" --yes --quiet import --all ;;
          lines)
            measure "$rows-$tag-lines" "$work/lines.log" "${pin[@]}" "$cli" --app-folder "$program" --yes import --all
            task_lines=$(wc -l <"$work/lines.log")
            ;;
          one-thread) measure "$rows-$tag-one-thread" "$work/one.log" env KORVESTA_THREADS=1 "${pin[@]}" "$cli" --app-folder "$program" --yes --quiet import --all ;;
        esac
      done
      for p in "${peers[@]}"; do
        rm -rf "$work/out" && sync
        # shellcheck disable=SC2046
        measure "$rows-$tag-$p" "$work/$p.log" "${pin[@]}" $(peer "$p" "$program/data/history.csv" "$work/out")
        if ! diff -rq "$store" "$work/out" >/dev/null; then
          echo "$p wrote other bytes than korvesta-cli:"
          diff -rq "$store" "$work/out" | head -3
          exit 1
        fi
      done
    done
    echo "-- on $tag cores${pin:+ (${pin[*]})}; every peer's files are the importer's bytes; $task_lines task lines printed"
    report "$rows-$tag-quiet" "korvesta-cli --quiet"
    report "$rows-$tag-lines" "korvesta-cli, lines to a file"
    [ "$tag" -le 2 ] && report "$rows-$tag-one-thread" "korvesta-cli --quiet, 1 thread"
    for p in "${peers[@]}"; do report "$rows-$tag-$p" "$p"; done
    for p in polars duckdb; do ratio "$rows-$tag-quiet" "$rows-$tag-$p" "korvesta-cli --quiet / $p" "target at most 1x"; done
    ratio "$rows-$tag-quiet" "$rows-$tag-pandas" "korvesta-cli --quiet / pandas"
    for p in polars duckdb; do ratio "$rows-$tag-lines" "$rows-$tag-$p" "korvesta-cli with lines / $p" "target at most 1.3x"; done
    ratio "$rows-$tag-lines" "$rows-$tag-quiet" "korvesta-cli with lines / --quiet"
    [ "$tag" -le 2 ] && ratio "$rows-$tag-quiet" "$rows-$tag-one-thread" "korvesta-cli --quiet / 1 thread" "target at most 1x"
    awk -v m="$(median "$rows-$tag-quiet" 3)" -v l="$(median "$rows-$tag-lines" 3)" \
      'BEGIN {printf "  korvesta-cli peak: %.0f MiB quiet, %.0f MiB with lines (target under 300 MB = 286 MiB)\n", m, l}'
  done
done
finish
