# Shared by scripts/test, scripts/demo and scripts/bench: a private Wine
# prefix (made once, reused, reporting Windows 10 build 22621), its own
# persistent wineserver, an Xvfb on a display it picks itself and one small
# windowed program that keeps Wine's desktop process alive. wine_env_stop
# ends exactly what wine_env_start began.
#
# Settings: PIVORA_WINEPREFIX (default <checkout>/build/wineprefix: each
# checkout has its own prefix and so its own wineserver, and one run's stop
# never ends another checkout's).

wine_env_log() { echo "wine-env: $*" >&2; }

WINE_ENV_CHECKOUT=$(cd "$(dirname "${BASH_SOURCE[0]}")/../.." && pwd)

# Starts Xvfb, which picks a free display and writes its number to the file
# given as fd 3 once it serves it: no race with another X server for a
# number. Sets WINE_ENV_XVFB_PID and DISPLAY.
wine_env_start_xvfb() {
  local number_file
  number_file=$(mktemp)
  Xvfb -displayfd 3 -screen 0 1024x768x24 -nolisten tcp 3>"$number_file" >/dev/null 2>&1 &
  WINE_ENV_XVFB_PID=$!
  local i display=
  for i in $(seq 1 100); do
    display=$(tr -dc '0-9' <"$number_file")
    [ -n "$display" ] && break
    kill -0 "$WINE_ENV_XVFB_PID" 2>/dev/null || break
    sleep 0.1
  done
  rm -f "$number_file"
  [ -n "$display" ] || { wine_env_log "Xvfb did not start"; return 1; }
  export DISPLAY=":$display"
}

wine_env_prepare_prefix() {
  local stamp="$WINEPREFIX/.pivora-ready"
  [ -f "$stamp" ] && return 0
  wine_env_log "creating Wine prefix $WINEPREFIX"
  mkdir -p "$WINEPREFIX"
  wineboot -i </dev/null >/dev/null 2>&1
  # Windows 10 build 22621 so that the mirrored-network gate opens by default.
  winecfg -v win10 </dev/null >/dev/null 2>&1
  local key='HKLM\Software\Microsoft\Windows NT\CurrentVersion'
  wine reg add "$key" /v CurrentBuildNumber /t REG_SZ /d 22621 /f </dev/null >/dev/null 2>&1
  wine reg add "$key" /v CurrentBuild /t REG_SZ /d 22621 /f </dev/null >/dev/null 2>&1
  # Let the short-lived server exit so that the registry is on disk.
  wineserver -w 2>/dev/null || true
  touch "$stamp"
}

# wine_env_start [keepalive.exe]
wine_env_start() {
  export WINEPREFIX="${PIVORA_WINEPREFIX:-$WINE_ENV_CHECKOUT/build/wineprefix}"
  export WINEDEBUG="${WINEDEBUG:--all,err+module}"
  export WINEDLLOVERRIDES="${WINEDLLOVERRIDES:-mscoree,mshtml=}"

  wine_env_start_xvfb || return 1

  wine_env_prepare_prefix
  # A persistent server makes each Wine process start in about 50 ms. It must
  # run before any other Wine process; 2 means one already serves this prefix.
  wineserver -p 2>/dev/null || true
  # Wine's system processes inherit the standard streams of whoever starts
  # them: keep them off the test runner's pipes.
  wineboot </dev/null >/dev/null 2>&1 || true

  WINE_ENV_KEEPALIVE_PID=
  if [ -n "${1:-}" ] && [ -f "$1" ]; then
    wine "$1" </dev/null >/dev/null 2>&1 &
    WINE_ENV_KEEPALIVE_PID=$!
  fi
  wine_env_log "prefix $WINEPREFIX, display $DISPLAY"
}

wine_env_stop() {
  if [ -n "${WINE_ENV_KEEPALIVE_PID:-}" ]; then
    kill "$WINE_ENV_KEEPALIVE_PID" 2>/dev/null || true
  fi
  if [ -n "${WINEPREFIX:-}" ]; then
    wineserver -k 2>/dev/null || true
  fi
  if [ -n "${WINE_ENV_XVFB_PID:-}" ]; then
    kill "$WINE_ENV_XVFB_PID" 2>/dev/null || true
    wait "$WINE_ENV_XVFB_PID" 2>/dev/null || true
  fi
  WINE_ENV_KEEPALIVE_PID= WINE_ENV_XVFB_PID=
}
