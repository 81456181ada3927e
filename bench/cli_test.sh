#!/usr/bin/env bash
# `korvesta-cli test` of a large GBK CSV with its record lines going to a file, against the same
# text decoded and split by `iconv | tr`, and against bench/floor_test.c, which reads, decodes,
# splits and prints the same lines (checked with cmp).
#   bench/cli_test.sh [ROWS=1000000] [RUNS=5]
# LINE_ENDS=lf makes the source's lines end in LF instead of CR LF.
source "$(dirname "$0")/lib.sh"
rows=${1:-1000000}
runs=${2:-5}
days=2500
stocks=$(((rows + days - 1) / days))
lf=()
[ "${LINE_ENDS:-crlf}" = lf ] && lf=(--lf)

build_release
need_numpy
build_c floor_test
"$python" "$root/bench/make_workspace.py" "$work/ws" --stocks "$stocks" --days "$days" "${lf[@]}"
source_file="$work/ws/program/data/history.txt"
source_bytes=$(stat -c %s "$source_file")
machine
echo "source: $((stocks * days)) rows, ${LINE_ENDS:-crlf} line ends, $(awk -v b="$source_bytes" 'BEGIN {printf "%.1f", b / 1048576}') MiB of GBK"
cd "$work"

for run in $(seq "$runs"); do
  measure korvesta "$work/out.korvesta" "$cli" --app-folder "$work/ws/program" test "$source_file"
  measure floor "$work/out.floor" "$work/floor_test" "$source_file"
  measure iconv-tr "$work/out.iconv" sh -c "iconv -f GBK -t UTF-8 '$source_file' | tr , '\\n'"
  if ! cmp -s "$work/out.korvesta" "$work/out.floor"; then
    echo "run $run: korvesta-cli test and floor_test printed different lines:"
    cmp "$work/out.korvesta" "$work/out.floor" | head -3
    exit 1
  fi
done
echo "record lines: $(wc -l <"$work/out.korvesta"), $(($(stat -c %s "$work/out.korvesta") / 1048576)) MiB, the same bytes from korvesta-cli and floor_test"
report korvesta "korvesta-cli test"
report floor "floor_test (C)"
report iconv-tr "iconv | tr"
ratio korvesta iconv-tr "korvesta-cli test / iconv | tr" "target at most 3x"
ratio korvesta floor "korvesta-cli test / floor_test"
awk -v peak="$(median korvesta 3)" -v size="$source_bytes" \
  'BEGIN {printf "  korvesta-cli peak / source size: %.1fx (target at most 6x)\n", peak * 1048576 / size}'
finish
