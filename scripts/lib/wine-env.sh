# Shared by scripts/test and scripts/demo: a private Wine prefix (made once,
# reused, reporting Windows 10 build 22621), its own persistent wineserver, an
# Xvfb on a free display and one small windowed program that keeps Wine's
# desktop process alive. wine_env_stop ends exactly what wine_env_start began.
#
# Settings: PIVORA_WINEPREFIX (default ~/.cache/pivora/wineprefix).

wine_env_log() { echo "wine-env: $*" >&2; }

wine_env_free_display() {
  local n
  for n in $(seq 90 189); do
    if [ ! -e "/tmp/.X11-unix/X$n" ] && [ ! -e "/tmp/.X$n-lock" ]; then
      echo "$n"
      return 0
    fi
  done
  return 1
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
  export WINEPREFIX="${PIVORA_WINEPREFIX:-${HOME:-/root}/.cache/pivora/wineprefix}"
  export WINEDEBUG="${WINEDEBUG:--all,err+module}"
  export WINEDLLOVERRIDES="${WINEDLLOVERRIDES:-mscoree,mshtml=}"

  local display
  display=$(wine_env_free_display) || { wine_env_log "no free X display"; return 1; }
  Xvfb ":$display" -screen 0 1024x768x24 -nolisten tcp >/dev/null 2>&1 &
  WINE_ENV_XVFB_PID=$!
  export DISPLAY=":$display"
  local i
  for i in $(seq 1 50); do
    [ -e "/tmp/.X11-unix/X$display" ] && break
    sleep 0.1
  done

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
