#!/usr/bin/env bash
# Builds Debian's own Qt (Core, Gui, Widgets, Network, Test; the offscreen platform) with
# ThreadSanitizer into a cache folder, for scripts/stress_gui.sh. ThreadSanitizer sees the
# happens-before of a lock only in instrumented code: against the system's Qt, whose mutexes and
# event queue are not instrumented, every queued signal would be reported as a race.
#   scripts/tsan_qt.sh            prints the prefix, building it first when it is missing
# QT_TSAN_PREFIX names the prefix (default ~/.cache/korvesta/qt6-tsan); JOBS the build's jobs (4).
set -euo pipefail
prefix=${QT_TSAN_PREFIX:-$HOME/.cache/korvesta/qt6-tsan}
jobs=${JOBS:-4}
if [ -x "$prefix/bin/qt-cmake" ]; then
  echo "$prefix"
  exit 0
fi
version=$(dpkg-query -W -f '${Version}' qt6-base-dev)
work=${QT_TSAN_WORK:-$HOME/.cache/korvesta/qt6-tsan-src}
mkdir -p "$work"
cd "$work"
if ! ls -d qt6-base-*/ >/dev/null 2>&1; then
  # The source of the Qt that is installed, from Debian's source entries.
  if ! apt-get source --only-source --download-only "qt6-base=$version" >/dev/null 2>&1; then
    sed 's/^Types: deb$/Types: deb-src/' /etc/apt/sources.list.d/debian.sources >/etc/apt/sources.list.d/korvesta-src.sources
    apt-get update >/dev/null
  fi
  apt-get source --only-source "qt6-base=$version" >/dev/null
fi
src=$(ls -d "$work"/qt6-base-*/ | head -1)
mkdir -p "$work/build"
cd "$work/build"
"$src/configure" -prefix "$prefix" -release -force-debug-info -sanitize thread -shared \
  -nomake examples -nomake tests -no-opengl -no-dbus -no-xcb -no-feature-sql -no-feature-xml \
  -no-feature-printsupport -no-feature-vulkan -no-feature-concurrent -icu -openssl-linked \
  -system-zlib -qt-pcre -system-libpng -system-libjpeg -system-freetype -fontconfig -qt-harfbuzz \
  -- -G Ninja >"$work/configure.log" 2>&1
cmake --build . --parallel "$jobs" >"$work/build.log" 2>&1
cmake --install . >"$work/install.log" 2>&1
echo "$prefix"
