#!/usr/bin/env bash
# The Windows build: cross-compiles Korvesta for Windows x86-64 with mingw-w64 against a Qt for
# Windows, runs every test under Wine, and packs the portable zip dist/korvesta-VERSION-win64.zip.
#
# The cross Qt comes from ../shared/toolchains beside the checkout when it is there; otherwise it is
# built once from Debian's qtbase source into the cache folder (KORVESTA_CACHE, default
# ~/.cache/korvesta), which takes about 35 minutes on 2 cores.
#   KORVESTA_TOOLCHAINS  folder holding the cross Qt's tar.xz (default ../shared/toolchains)
#   WINDOWS_BUILD_DIR  build folder (default build-win)
#   WINDOWS_JOBS       parallel compile jobs (default: the number of cores, at most 4)
#   WINDOWS_SKIP_TESTS=1, WINDOWS_SKIP_ZIP=1  leave out a step
#   WINDOWS_BENCH=1    also builds the benchmarks and runs bench_flush under Wine
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
cache=${KORVESTA_CACHE:-$HOME/.cache/korvesta}
build=${WINDOWS_BUILD_DIR:-$root/build-win}
jobs=${WINDOWS_JOBS:-$(( $(nproc) < 4 ? $(nproc) : 4 ))}
qt_version=6.4.2
qt_name=qt$qt_version-mingw-w64-shared
toolchains=${KORVESTA_TOOLCHAINS:-$(dirname "$root")/shared/toolchains}
mingw_gcc=/usr/lib/gcc/x86_64-w64-mingw32/12-posix
mingw_lib=/usr/x86_64-w64-mingw32/lib
step() { echo "== $*"; }

# --- packages -------------------------------------------------------------------------------
packages=(cmake ninja-build g++ python3 g++-mingw-w64-x86-64-posix wine wine64 qt6-base-dev qt6-base-dev-tools
  qt6-translations-l10n)
missing=()
for p in "${packages[@]}"; do
  dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed" || missing+=("$p")
done
sudo_cmd=""
[ "$(id -u)" -ne 0 ] && sudo_cmd="sudo"
if [ ${#missing[@]} -gt 0 ]; then
  step "installing ${missing[*]}"
  $sudo_cmd apt-get update
  DEBIAN_FRONTEND=noninteractive $sudo_cmd apt-get install -y --no-install-recommends "${missing[@]}"
fi
host_qt=$(dpkg-query -W -f='${Version}' qt6-base-dev)
case "$host_qt" in
  "$qt_version"*) ;;
  *) echo "windows.sh: the host Qt is $host_qt, the cross Qt needs host tools of $qt_version" >&2; exit 1 ;;
esac

# --- the cross Qt ---------------------------------------------------------------------------
qt=$cache/$qt_name
mkdir -p "$cache"
if [ ! -f "$qt/.complete" ]; then
  if [ -f "$toolchains/$qt_name.tar.xz" ]; then
    step "unpacking $qt_name from $toolchains"
    rm -rf "$qt.part" && mkdir -p "$qt.part"
    tar xJf "$toolchains/$qt_name.tar.xz" -C "$qt.part"
    rm -rf "$qt" && mv "$qt.part/$qt_name" "$qt" && rmdir "$qt.part"
  else
    step "building $qt_name from Debian's qt6-base source (once, into $cache)"
    src=$cache/qtbase-src
    if [ ! -d "$src" ]; then
      dpkg-query -W -f='${Status}' dpkg-dev 2>/dev/null | grep -q "install ok installed" || \
        DEBIAN_FRONTEND=noninteractive $sudo_cmd apt-get install -y --no-install-recommends dpkg-dev
      if ! apt-get source --print-uris qt6-base >/dev/null 2>&1; then
        # Source entries for the suites the binary packages come from.
        sed 's/^Types: deb$/Types: deb-src/' /etc/apt/sources.list.d/debian.sources \
          | $sudo_cmd tee /etc/apt/sources.list.d/korvesta-src.sources >/dev/null
        $sudo_cmd apt-get update
      fi
      rm -rf "$cache/qtbase-get" && mkdir -p "$cache/qtbase-get"
      (cd "$cache/qtbase-get" && apt-get source qt6-base)
      mv "$(find "$cache/qtbase-get" -mindepth 1 -maxdepth 1 -type d -name 'qt6-base-*')" "$src"
      rm -rf "$cache/qtbase-get"
    fi
    rm -rf "$qt" "$cache/qtbase-build" && mkdir -p "$qt" "$cache/qtbase-build"
    cp "$root/scripts/mingw-w64-x86_64.cmake" "$qt/"
    (cd "$cache/qtbase-build" && "$src/configure" -prefix "$qt" -release -shared -xplatform win32-g++ \
      -qt-host-path /usr -nomake examples -nomake tests -no-opengl -no-icu -no-dbus -schannel -no-openssl \
      -qt-zlib -qt-pcre -qt-libpng -qt-libjpeg -qt-freetype -qt-harfbuzz \
      -no-feature-sql -no-feature-xml -no-feature-printsupport \
      -no-feature-tabletevent -no-feature-vulkan -no-feature-androiddeployqt \
      -- -G Ninja -DCMAKE_TOOLCHAIN_FILE="$qt/mingw-w64-x86_64.cmake" \
      -DQT_HOST_PATH_CMAKE_DIR=/usr/lib/x86_64-linux-gnu/cmake)
    cmake --build "$cache/qtbase-build" --parallel "$jobs"
    cmake --install "$cache/qtbase-build"
    rm -rf "$cache/qtbase-build"
  fi
  touch "$qt/.complete"
fi

# --- Korvesta for Windows ---------------------------------------------------------------------
step "building into ${build#$root/}"
start=$(date +%s)
"$qt/bin/qt-cmake" -S "$root" -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=Release \
  -DQT_CHAINLOAD_TOOLCHAIN_FILE="$qt/mingw-w64-x86_64.cmake" \
  -DKORVESTA_BUILD_BENCH="$([ "${WINDOWS_BENCH:-0}" = 1 ] && echo ON || echo OFF)" >/dev/null
cmake --build "$build" --parallel "$jobs"
echo "built in $(( $(date +%s) - start )) s"

# --- Wine -------------------------------------------------------------------------------------
export WINEPREFIX=${WINEPREFIX:-$cache/wine}
export WINEDEBUG=-all
export WINEDLLOVERRIDES="mscoree,mshtml="
winpath() { echo "Z:${1//\//\\}"; }
# The programs find the Qt and mingw DLLs through WINEPATH; the zip carries its own copies.
export WINEPATH="$(winpath "$qt/bin");$(winpath "$mingw_gcc");$(winpath "$mingw_lib")"
if [ ! -f "$WINEPREFIX/.korvesta-ready" ]; then
  step "preparing the Wine prefix $WINEPREFIX"
  wineboot -i >/dev/null 2>&1 || true
  wineserver -w
  # Wine passes no QT_* variable from Linux; these come from the registry instead. Windows get
  # the null display driver, so no X server is needed.
  wine reg add 'HKCU\Environment' /v QT_FORCE_STDERR_LOGGING /t REG_SZ /d 1 /f >/dev/null 2>&1
  wine reg add 'HKCU\Environment' /v QT_QPA_PLATFORM /t REG_SZ /d offscreen /f >/dev/null 2>&1
  wine reg add 'HKCU\Software\Wine\Drivers' /v Graphics /t REG_SZ /d null /f >/dev/null 2>&1
  wineserver -w
  touch "$WINEPREFIX/.korvesta-ready"
fi
# One server for all tests. Its services start now, away from the tests' output pipes: started by
# the first test they would hold its pipe open and ctest would wait for it until the time-out.
wineserver -p >/dev/null 2>&1 || true
wine cmd.exe /c exit </dev/null >/dev/null 2>&1 || true

status=0
if [ "${WINDOWS_SKIP_TESTS:-0}" != 1 ]; then
  step "running the tests under Wine"
  start=$(date +%s)
  (cd "$build" && ctest --output-on-failure --parallel "$jobs") || status=$?
  echo "tests under Wine took $(( $(date +%s) - start )) s"
fi

# Wine turns each FlushFileBuffers into an fsync of the Linux file system: a figure for this machine,
# no measure of NTFS.
if [ "${WINDOWS_BENCH:-0}" = 1 ]; then
  step "bench_flush under Wine"
  wine "$build/bench/bench_flush.exe" </dev/null || status=1
fi

# --- the portable zip -------------------------------------------------------------------------
if [ "${WINDOWS_SKIP_ZIP:-0}" != 1 ]; then
  version=$(sed -n 's/^project(Korvesta VERSION \([0-9.]*\).*/\1/p' "$root/CMakeLists.txt")
  name=korvesta-$version-win64
  step "packing dist/$name.zip"
  python3 "$root/scripts/windows_zip.py" --build "$build" --qt "$qt" --runtime "$mingw_gcc" \
    --runtime "$mingw_lib" --translations "$build/src/gui/translations" --demo "$root/examples/demo" \
    --out "$root/dist/$name.zip" --folder "$name"
  python3 "$root/scripts/windows_zip.py" --check "$root/dist/$name.zip" --demo "$root/examples/demo" --folder "$name"
  size=$(stat -c %s "$root/dist/$name.zip")

  # The zip alone, unpacked into an empty folder and run with nothing but its own DLLs, must write
  # the same bytes into the demo TongDaXin folder as the Linux build does: started in the folder of
  # the exe (as a double click starts the window) and in the system folder (as a scheduled task
  # starts, through cmd as schtasks runs it). Wine runs no scheduled task itself.
  check=$(mktemp -d)
  trap 'rm -rf "$check"' EXIT
  "$root/scripts/setup.sh"
  "$root/scripts/build.sh" >/dev/null
  mkdir -p "$check/linux" && cp -r "$root/examples/demo" "$check/linux/demo"
  (cd / && "${BUILD_DIR:-$root/build}/src/cli/korvesta-cli" --app-folder "$check/linux/demo/program" import --all) \
    >"$check/linux.log" 2>&1 || { cat "$check/linux.log"; status=1; }
  # The restore points may differ (Linux adds records to a file in place where Windows replaces
  # it), what a restore gives back may not: the demo as it was.
  cp -r "$check/linux" "$check/linux.restored"
  "${BUILD_DIR:-$root/build}/src/cli/korvesta-cli" --app-folder "$check/linux.restored/demo/program" --yes restore \
    >"$check/linux.restore.log" 2>&1 || { cat "$check/linux.restore.log"; status=1; }
  cmp -s "$check/linux.restored/demo/tdx/T0002/signals/extern_user.txt" \
    "$root/examples/demo/tdx/T0002/signals/extern_user.txt" ||
    { echo "windows.sh: the Linux build's restore did not give the demo back" >&2; status=1; }
  unpacked() {
    python3 -c 'import sys, zipfile; zipfile.ZipFile(sys.argv[1]).extractall(sys.argv[2])' \
      "$root/dist/$name.zip" "$check/$1"
    echo "$check/$1/$name"
  }
  same_as_linux() {
    # the import must have written something, or two equal failures would pass
    if ! cmp -s "$1/demo/tdx/T0002/signals/extern_user.txt" "$root/examples/demo/tdx/T0002/signals/extern_user.txt" &&
       diff -r "$1/demo/tdx" "$check/linux/demo/tdx" &&
       (cd "$1" && WINEPATH= wine korvesta-cli.exe --app-folder 'demo\program' --yes restore) >"$2.restore" 2>&1 &&
       diff -r "$1/demo/tdx" "$check/linux.restored/demo/tdx"; then
      echo "  the same bytes in demo/tdx as the Linux build, after the import and after a restore ($(grep -c . "$2") lines)"
    else
      cat "$2" "$2.restore" 2>/dev/null
      echo "windows.sh: the Windows build wrote other bytes than the Linux build ($3)" >&2
      status=1
    fi
  }
  step "the unpacked zip under Wine, in its own folder: korvesta-cli.exe --app-folder demo\\program import --all"
  dir=$(unpacked exe)
  (cd "$dir" && WINEPATH= wine korvesta-cli.exe --app-folder 'demo\program' import --all) >"$check/exe.log" 2>&1 ||
    status=1
  same_as_linux "$dir" "$check/exe.log" "in the folder of the exe"
  step "the unpacked zip under Wine, started in C:\\windows\\system32 through cmd /c"
  dir=$(unpacked task)
  (cd "$WINEPREFIX/drive_c/windows/system32" &&
    WINEPATH= wine cmd /c "$(winpath "$dir")\korvesta-cli.exe --app-folder $(winpath "$dir")\demo\program import --all \
      >> $(winpath "$check")\task.log 2>&1") </dev/null >/dev/null 2>&1 || status=1
  same_as_linux "$dir" "$check/task.log" "in the system folder"
  echo "dist/$name.zip: $size bytes"
fi
wineserver -k >/dev/null 2>&1 || true
exit $status
