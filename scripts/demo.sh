#!/usr/bin/env bash
# The main job on the demo: a fresh copy of examples/demo in scratch/demo, a batch import of
# every listed source into its TongDaXin folder, then what was written.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
"$root/scripts/setup.sh"
"$root/scripts/build.sh" >/dev/null
cli="${BUILD_DIR:-$root/build}/src/cli/korvesta-cli"

demo="$root/scratch/demo"
rm -rf "$demo"
mkdir -p "$demo"
# The demo's settings and list name its files relative to the program folder, so the copy works
# where it lies.
cp -r "$root/examples/demo/." "$demo/"

echo "== source list"
"$cli" --app-folder "$demo/program" list
echo
echo "== batch import (task list, oldest line first)"
status=0
"$cli" --app-folder "$demo/program" import --all || status=$?
echo
echo "== series files (date, value)"
for f in $(find "$demo/tdx/T0002/signals" -name '*.dat' ! -name datacfg.dat | sort); do
  echo "${f#$demo/}:"
  od -A n -v -t u4 -t f4 -w8 "$f" | paste - - | awk '{printf "  %s  %s\n", $1, $4}'
done
echo
echo "== ${demo#$root/}/tdx/T0002/signals/extern_user.txt"
iconv -f GBK -t UTF-8 "$demo/tdx/T0002/signals/extern_user.txt"
echo "== backups of this batch"
(cd "$demo/program" && find bak -type f | sort)
exit $status
