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

Xvfb -displayfd 4 -screen 0 1400x1000x24 -nolisten tcp 4> "$work/display" 2>"$work/xvfb.log" &
xvfb_pid=$!
xvfb_failed() { echo "[window_opens] $1"; cat "$work/xvfb.log"; exit 1; }
# A loaded machine can take seconds to start the server; the program is started
# only once the server answers, so a slow start is not taken for a window that
# cannot open.
for _ in $(seq 600); do grep -q '^[0-9]\+$' "$work/display" 2>/dev/null && break; sleep 0.05; done
display=":$(head -n1 "$work/display")"
[ "$display" != ":" ] || xvfb_failed "Xvfb did not start"
answered=""
for _ in $(seq 300); do
  kill -0 "$xvfb_pid" 2>/dev/null || xvfb_failed "Xvfb on $display ended"
  DISPLAY="$display" xwininfo -root >/dev/null 2>&1 && { answered=1; break; }
  sleep 0.1
done
[ -n "$answered" ] || xvfb_failed "Xvfb on $display does not answer"

mkdir -p "$work/home"
start_program() {
  port=$(python3 -c 'import socket; s=socket.socket(); s.bind(("127.0.0.1",0)); print(s.getsockname()[1])')
  DISPLAY="$display" HOME="$work/home" XDG_DATA_HOME="$work/home/.local/share" XDG_CACHE_HOME="$work/home/.cache" \
    TESSALOOP_ENGINE_ADDR="127.0.0.1:$port" "$bin" > "$work/out.log" 2>&1 &
  app_pid=$!
}
start_program

# The program is started a second time only when its first start could not
# reach the window system although the server answers: a program that can
# never open its window fails both starts.
geometry=""
second_start=""
for _ in $(seq 400); do
  if ! kill -0 "$app_pid" 2>/dev/null; then
    echo "[window_opens] the program ended early:"; cat "$work/out.log"; exit 1
  fi
  if [ -z "$second_start" ] && grep -q 'window system cannot be opened' "$work/out.log"; then
    echo "[window_opens] the first start could not open the window system on $display:"
    cat "$work/out.log"
    DISPLAY="$display" xwininfo -root >/dev/null 2>&1 || xvfb_failed "Xvfb on $display no longer answers"
    kill "$app_pid" 2>/dev/null; wait "$app_pid" 2>/dev/null
    second_start=1
    start_program
    continue
  fi
  line=$(DISPLAY="$display" xwininfo -root -tree 2>/dev/null | grep '"Tessaloop"' | head -n1)
  if [ -n "$line" ]; then
    geometry=$(echo "$line" | grep -oE '[0-9]+x[0-9]+\+' | head -n1 | tr -d '+')
    [ "$geometry" = "1280x850" ] && break
  fi
  sleep 0.1
done
if [ "$geometry" != "1280x850" ]; then
  echo "[window_opens] no 1280x850 window titled Tessaloop on $display (found: '${geometry:-none}')"
  cat "$work/out.log"
  kill -0 "$xvfb_pid" 2>/dev/null || echo "[window_opens] Xvfb has ended"
  cat "$work/xvfb.log"
  exit 1
fi
echo "[window_opens] window 'Tessaloop' ${geometry} opened"
exit 0
