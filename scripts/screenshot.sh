#!/usr/bin/env bash
# Pictures of the window on the demo: korvesta under Xvfb on a fresh copy of examples/demo,
# driven by xdotool. Writes main.png (after the delayed first selection), form3.png (the web
# source dialog) and batch.png (during a batch) into scratch/screens (OUT overrides it).
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
out=${OUT:-$root/scratch/screens}
"$root/scripts/setup.sh"

# Only for pictures, so not in setup.sh: a virtual X server, a window manager for the caption,
# clicks, grabs, and a font with Chinese characters.
packages=(xvfb openbox xdotool imagemagick fonts-wqy-microhei)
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
"$root/scripts/build.sh" >/dev/null
korvesta="${BUILD_DIR:-$root/build}/src/gui/korvesta"

demo="$root/scratch/screens/demo"
rm -rf "$demo"
mkdir -p "$demo" "$out"
cp -r "$root/examples/demo/." "$demo/"

# A web source on loopback that answers only after a few seconds, listed last, keeps the batch
# running long enough to be seen.
port=$(python3 -c 'import socket; s=socket.socket(); s.bind(("127.0.0.1", 0)); print(s.getsockname()[1])')
python3 - "$port" <<'EOF' &
import http.server, sys, time
class Slow(http.server.BaseHTTPRequestHandler):
    def do_GET(self):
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
printf '%s\r\n' "$(echo '【慢速网页】' | iconv -f UTF-8 -t GBK)http://127.0.0.1:$port/day.txt" \
  >>"$demo/program/文件列表.txt"

display=:$((90 + RANDOM % 100))
Xvfb "$display" -screen 0 1280x800x24 -nolisten tcp >/dev/null 2>&1 &
xvfb=$!
export DISPLAY=$display
cleanup() {
  kill "${app:-}" "${wm:-}" "$xvfb" "$server" 2>/dev/null || true
}
trap cleanup EXIT
for _ in $(seq 50); do xdotool getdisplaygeometry >/dev/null 2>&1 && break; sleep 0.1; done
openbox >/dev/null 2>&1 &
wm=$!
sleep 1

"$korvesta" --app-folder "$demo/program" >/dev/null 2>&1 &
app=$!
window=$(xdotool search --sync --name 'Vantrel')
# The first source is selected a second after start-up, the stock list a second later.
sleep 3
import -window "$window" -frame "$out/main.png"

# Buttons are clicked at their designed places (pixels within the client area).
click() { xdotool mousemove --window "$window" "$1" "$2" click 1; }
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
sleep 4
echo "$out/main.png"
echo "$out/form3.png"
echo "$out/batch.png"
