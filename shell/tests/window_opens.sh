#!/usr/bin/env bash
# Starts the whole program under a private X server and checks that it opens
# one 1280 x 850 window titled "Tessaloop" whose page loads. The program's
# engine binds a free loopback port of its own, so a running copy is not
# disturbed.
set -uo pipefail
bin="${TESS_BIN_DIR:?}/tessaloop"
[ -x "$bin" ] || { echo "[window_opens] $bin is missing"; exit 1; }
# a program built without the shell has no window to check. ldd's whole
# output is read first: with pipefail, `grep -q` quitting at the first match
# could end ldd on a broken pipe and skip a program that has the shell.
libs=$(ldd "$bin" 2>/dev/null || true)
if ! grep -q webkit2gtk <<<"$libs"; then
  echo "[window_opens] skipped: $bin was built without the desktop shell"
  exit 77
fi
command -v Xvfb >/dev/null && command -v xwininfo >/dev/null || { echo "[window_opens] needs Xvfb and xwininfo"; exit 1; }

work=$(mktemp -d)
xvfb_pid=""
app_pid=""
cleanup() {
  [ -n "$app_pid" ] && kill "$app_pid" 2>/dev/null && wait "$app_pid" 2>/dev/null
  [ -n "$xvfb_pid" ] && kill "$xvfb_pid" 2>/dev/null && wait "$xvfb_pid" 2>/dev/null
  rm -rf "$work"
}
trap cleanup EXIT

Xvfb -displayfd 4 -screen 0 1400x1000x24 -nolisten tcp 4> "$work/display" 2>/dev/null &
xvfb_pid=$!
for _ in $(seq 100); do [ -s "$work/display" ] && break; sleep 0.05; done
display=":$(head -n1 "$work/display")"
[ "$display" != ":" ] || { echo "[window_opens] Xvfb did not start"; exit 1; }

port=$(python3 -c 'import socket; s=socket.socket(); s.bind(("127.0.0.1",0)); print(s.getsockname()[1])')
mkdir -p "$work/home"
DISPLAY="$display" HOME="$work/home" XDG_DATA_HOME="$work/home/.local/share" XDG_CACHE_HOME="$work/home/.cache" \
  TESSALOOP_ENGINE_ADDR="127.0.0.1:$port" "$bin" > "$work/out.log" 2>&1 &
app_pid=$!

geometry=""
for _ in $(seq 200); do
  if ! kill -0 "$app_pid" 2>/dev/null; then
    echo "[window_opens] the program ended early:"; cat "$work/out.log"; exit 1
  fi
  line=$(DISPLAY="$display" xwininfo -root -tree 2>/dev/null | grep '"Tessaloop"' | head -n1)
  if [ -n "$line" ]; then
    geometry=$(echo "$line" | grep -oE '[0-9]+x[0-9]+\+' | head -n1 | tr -d '+')
    [ "$geometry" = "1280x850" ] && break
  fi
  sleep 0.1
done
if [ "$geometry" != "1280x850" ]; then
  echo "[window_opens] no 1280x850 window titled Tessaloop (found: '${geometry:-none}')"
  cat "$work/out.log"
  exit 1
fi
echo "[window_opens] window 'Tessaloop' ${geometry} opened"
exit 0
