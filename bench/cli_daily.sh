#!/usr/bin/env bash
# The daily update as users run it: `korvesta-cli import --all` of one new record for each of
# STOCKS series files of RECORDS records, with yesterday's restore point (bak/) present, as it
# always is after the first day. Against `cp -r` of the store and one `sync -f` (syncfs, as the
# importer flushes), which reads and writes every byte of it, and against bench/floor_append.c, which appends the same records in
# place and calls syncfs once (its files are compared with the importer's).
#   bench/cli_daily.sh [STOCKS=5000] [RECORDS=2500] [RUNS=5]
# LINE_ENDS=lf makes the source's lines end in LF instead of CR LF. Yesterday, like today, only
# added a record to each file, so its restore point holds their lengths and no backup;
# YESTERDAY=replaced gives it a backup of every file instead, as a day that replaced them leaves it.
source "$(dirname "$0")/lib.sh"
stocks=${1:-5000}
records=${2:-2500}
runs=${3:-5}
lf=()
[ "${LINE_ENDS:-crlf}" = lf ] && lf=(--lf)

build_release
need_numpy
build_c floor_append
ws="$work/ws"
program="$ws/program"
store="$ws/tdx/T0002/signals/signals_user_5"
# Yesterday's run brings the store to RECORDS records and leaves its restore point; today's
# source is the day after.
"$python" "$root/bench/make_workspace.py" "$ws" --stocks "$stocks" --days 1 --stored $((records - 1)) --next 1 "${lf[@]}"
[ "${YESTERDAY:-added}" = replaced ] && cp -a "$store" "$work/store.yesterday"
"$cli" --app-folder "$program" --yes --quiet import --all >"$work/yesterday.log"
if [ "${YESTERDAY:-added}" = replaced ]; then
  # the record keeps only the folder line: no file was created or added to
  head -1 "$program/bak/signals/created.lst" >"$work/created.lst"
  mv "$work/created.lst" "$program/bak/signals/created.lst"
  rm -rf "$program/bak/signals/signals_user_5"
  cp -a "$work/store.yesterday" "$program/bak/signals/signals_user_5"
fi
mv "$program/data/history.next" "$program/data/history.txt"
cp -a "$store" "$work/store.before"
cp -a "$program/bak" "$work/bak.before"
machine
echo "store: $stocks files of $records records ($(du -sm "$store" | cut -f1) MiB), yesterday's restore point of $(find "$program/bak" -type f | wc -l) files present"

# Puts the store and the restore point back as yesterday left them, on disk before the clock starts.
reset_store() {
  rm -rf "$store" "$program/bak" "$work/copy"
  cp -a "$work/store.before" "$store"
  cp -a "$work/bak.before" "$program/bak"
  sync
}

cd "$work"
for run in $(seq "$runs"); do
  reset_store
  measure korvesta "$work/korvesta.log" "$cli" --app-folder "$program" --yes import --all
  rm -rf "$work/store.korvesta" && cp -a "$store" "$work/store.korvesta"
  reset_store
  measure cp-sync "$work/cp.log" sh -c "cp -r '$store' '$work/copy' && sync -f '$work/copy'"
  reset_store
  measure append "$work/append.log" "$work/floor_append" "$program/data/history.txt" "$store"
  if ! diff -rq "$store" "$work/store.korvesta" >/dev/null; then
    echo "run $run: the importer's files differ from the appended ones:"
    diff -rq "$store" "$work/store.korvesta" | head -3
    exit 1
  fi
done
grep -E '^(summary|total)' "$work/korvesta.log" | sed 's/^/korvesta-cli: /'
echo "the importer's files and floor_append's are the same bytes"
report korvesta "korvesta-cli import"
report cp-sync "cp -r + sync -f"
report append "append + syncfs (C)"
ratio korvesta cp-sync "korvesta-cli import / cp -r + sync -f" "target at most 1.5x"
ratio korvesta append "korvesta-cli import / append + syncfs"
finish
