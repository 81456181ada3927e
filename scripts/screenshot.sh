#!/usr/bin/env bash
# Pictures of the window on the demo: korvesta under Xvfb on a fresh copy of examples/demo,
# driven by xdotool. Writes into scratch/screens (OUT overrides it):
#   main.png          after the delayed first selection
#   more.png          the panel of the rule's other fields (更多设置)
#   message.png       the question of 保存规则, with Qt's buttons in Chinese
#   form3.png         the web source dialog
#   batch.png         during a batch, waiting for a slow page
#   batch-failed.png  after the batch, one of whose sources is a page that answers 404
#   maximised.png     the window maximised on a 1920 x 1080 screen
# WINE_ZIP=dist/korvesta-VERSION-win64.zip takes the same pictures of the Windows zip's korvesta.exe
# under Wine (in a Wine prefix of its own, with a display), into scratch/screens/wine.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
wine_zip=${WINE_ZIP:+$(realpath "$WINE_ZIP")}
out=${OUT:-$root/scratch/screens${wine_zip:+/wine}}
"$root/scripts/setup.sh"

# Only for pictures, so not in setup.sh: a virtual X server, a window manager for the caption,
# clicks, grabs, maximising, and a font with Chinese characters.
packages=(xvfb openbox xdotool wmctrl imagemagick fonts-wqy-microhei)
missing=()
for p in "${packages[@]}"; do
  dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed" || missing+=("$p")
done
if [ ${#missing[@]} -gt 0 ]; then
  sudo_cmd=""
  [ "$(id -u)" -ne 0 ] && sudo_cmd="sudo"
  $sudo_cmd apt-get update
  DEBIAN_FRONTEND=noninteractive $sudo_cmd apt-get install -y --no-install-recommends "${missing[@]}"
fi
if [ -z "$wine_zip" ]; then
  "$root/scripts/build.sh" >/dev/null
  korvesta="${BUILD_DIR:-$root/build}/src/gui/korvesta"
fi

demo="$root/scratch/screens/demo"
rm -rf "$demo"
mkdir -p "$demo" "$out"
cp -r "$root/examples/demo/." "$demo/"

# Two web sources on loopback, listed last: one answers only after a few seconds, which keeps the
# batch running long enough to be seen, the other is gone (404).
port=$(python3 -c 'import socket; s=socket.socket(); s.bind(("127.0.0.1", 0)); print(s.getsockname()[1])')
python3 - "$port" <<'EOF' &
import http.server, sys, time
class Slow(http.server.BaseHTTPRequestHandler):
    def do_GET(self):
        if self.path != "/day.txt":
            self.send_error(404)
            return
        time.sleep(4)
        body = "600000|2016-07-25|15.10\r\n".encode()
        self.send_response(200)
        self.send_header("Content-Type", "text/plain; charset=utf-8")
        self.send_header("Content-Length", str(len(body)))
        self.end_headers()
        self.wfile.write(body)
    def log_message(self, *args):
        pass
http.server.HTTPServer(("127.0.0.1", int(sys.argv[1])), Slow).serve_forever()
EOF
server=$!
for web in "【慢速网页】http://127.0.0.1:$port/day.txt" "【失效网页】http://127.0.0.1:$port/gone.txt"; do
  printf '%s\r\n' "$web" | iconv -f UTF-8 -t GBK >>"$demo/program/文件列表.txt"
  # the rule of the demo's daily closes
  printf '\r\n[%s]\r\n列表分隔符={n}\r\n数据分隔符=|\r\n数据号=日线收盘\r\n代码序号=0\r\n时间序号=1\r\n字符串序号=\r\n数值序号=2\r\n' \
    "$web" | iconv -f UTF-8 -t GBK >>"$demo/program/Korvesta_setup.ini"
done

display=:$((90 + RANDOM % 100))
Xvfb "$display" -screen 0 1920x1080x24 -nolisten tcp >/dev/null 2>&1 &
xvfb=$!
export DISPLAY=$display
cleanup() {
  kill "${app:-}" "${wm:-}" "$xvfb" "$server" 2>/dev/null || true
  [ -z "$wine_zip" ] || wineserver -k 2>/dev/null || true
}
trap cleanup EXIT
for _ in $(seq 50); do xdotool getdisplaygeometry >/dev/null 2>&1 && break; sleep 0.1; done
openbox >/dev/null 2>&1 &
wm=$!
sleep 1

if [ -n "$wine_zip" ]; then
  # The zip as a user unpacks it, with nothing but its own DLLs, in a prefix that draws on this
  # display (the one of windows.sh draws nowhere).
  unpacked="$root/scratch/screens/wine-zip"
  rm -rf "$unpacked" && mkdir -p "$unpacked"
  python3 -c 'import sys, zipfile; zipfile.ZipFile(sys.argv[1]).extractall(sys.argv[2])' "$wine_zip" "$unpacked"
  export WINEPREFIX="$root/scratch/screens/wine-prefix" WINEDEBUG=-all WINEDLLOVERRIDES="mscoree,mshtml="
  [ -d "$WINEPREFIX" ] || wineboot -i >/dev/null 2>&1
  exe=$(find "$unpacked" -name korvesta.exe)
  (cd "$(dirname "$exe")" && WINEPATH= exec wine korvesta.exe --app-folder "Z:${demo//\//\\}\\program") >/dev/null 2>&1 &
else
  "$korvesta" --app-folder "$demo/program" >/dev/null 2>&1 &
fi
app=$!
window=$(xdotool search --sync --name 'Vantrel')
# The first source is selected a second after start-up, the stock list a second later.
sleep 3
import -window "$window" -frame "$out/main.png"

# Buttons are clicked at their designed places (pixels within the client area).
click() { xdotool mousemove --window "$window" "$1" "$2" click 1; }
click 332 227 # 更多设置
sleep 0.5
import -window "$window" -frame "$out/more.png"
click 332 227 # closes it again

click 332 292 # 保存规则: the question comes once the text is read again
box=$(xdotool search --sync --name '^提示$')
sleep 0.5
import -window "$box" -frame "$out/message.png"
xdotool key Escape # 否: nothing is written
sleep 0.5

click 788 532 # 添加网址
dialog=$(xdotool search --sync --name '添加网址采集导入')
sleep 1.5 # the rule picker is filled a second after opening
import -window "$dialog" -frame "$out/form3.png"
xdotool mousemove --window "$dialog" 636 116 click 1 # 取消
sleep 0.5

click 472 532 # 全选
click 900 532 # 一键导入选中
sleep 1.5
import -window "$window" -frame "$out/batch.png"
sleep 5
import -window "$window" -frame "$out/batch-failed.png"

wmctrl -i -r "$window" -b add,maximized_vert,maximized_horz
sleep 1.5
import -window "$window" -frame "$out/maximised.png"
for picture in main more message form3 batch batch-failed maximised; do
  echo "$out/$picture.png"
done
