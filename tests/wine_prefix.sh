#!/usr/bin/env bash
# Wine for the Windows flavours' tests, each flavour in a prefix of its own under
# $SXE_BUILD/wine/FLAVOUR:
#   wine_prefix.sh start FLAVOUR               make the prefix once; start a server kept alive
#                                              for the whole run, so that process starts are warm
#   wine_prefix.sh stop FLAVOUR                end that server
#   wine_prefix.sh run FLAVOUR PROGRAM [ARG]   run a Windows program there
# Each flavour calls its own loader: the `wine` script picks the 32-bit one whenever wine32 is
# installed, and that one cannot start at all on hosts that run 64-bit code only.
set -eu
: "${SXE_BUILD:?}"
command=$1 flavour=$2
shift 2
export WINEDEBUG=-all WINEPREFIX=$SXE_BUILD/wine/$flavour
# The prefix's server stays up (tests/wineserver.sh); only while a prefix is made, Debian's
# script starts one that ends with the last process, which making the prefix waits for.
WINESERVER=$(cd "$(dirname "$0")" && pwd)/wineserver.sh
export WINESERVER
case $flavour in
win32) export WINEARCH=win32 WINELOADER=/usr/lib/wine/wine ;;
win64) export WINEARCH=win64 WINELOADER=/usr/lib/wine/wine64 ;;
*) echo "wine_prefix.sh: no Windows flavour $flavour" >&2; exit 2 ;;
esac
wine() { "$WINELOADER" "$@"; }
wineserver() { "$WINESERVER" "$@"; }

# Runs a Windows program and ends with its exit code. wine64 fails to start about one process
# in two thousand ("failed to map the shared user data" on the "virtual" channel, exit code 1,
# none of the program's code run): such a start is made again, up to three times in all. The
# program's standard error is held until it ends, to be searched for that line.
run_retrying() {
  local errors tries=0 code
  errors=$(mktemp)
  while :; do
    tries=$((tries + 1))
    code=0
    WINEDEBUG=-all,err+virtual wine "$@" 2>"$errors" || code=$?
    if [ "$tries" -lt 3 ] && grep -q "failed to map the shared user data" "$errors"; then
      continue
    fi
    cat "$errors" >&2
    rm -f "$errors"
    return "$code"
  done
}

case $command in
start)
  if [ ! -f "$WINEPREFIX/.sxe-ready" ]; then
    persistent=$WINESERVER
    export WINESERVER=/usr/lib/wine/wineserver
    rm -rf "$WINEPREFIX"
    mkdir -p "$(dirname "$WINEPREFIX")"
    wine wineboot -i >/dev/null 2>&1
    wineserver -w
    wine reg add 'HKCU\Software\Wine\X11 Driver' /v Managed /t REG_SZ /d N /f >/dev/null 2>&1
    wine reg add 'HKCU\Software\Wine\WineDbg' /v ShowCrashDialog /t REG_DWORD /d 0 /f \
      >/dev/null 2>&1
    wineserver -w
    touch "$WINEPREFIX/.sxe-ready"
    export WINESERVER=$persistent
  fi
  # A persistent server, detached from the test runner's output; any server the loader starts
  # by itself is persistent too. The first program started brings up wine's services, which
  # live as long as the server: start them here, without the runner's output, or the runner
  # waits for them to close it.
  (setsid "$WINESERVER" </dev/null >/dev/null 2>&1 &)
  run_retrying cmd.exe /c exit </dev/null >/dev/null 2>&1
  # Wine's desktop process likewise, held for the server's life by the tests' desktop.exe: else
  # the first run that shows an error box starts it with that run's standard error, and keeps
  # the test waiting for the pipe's end while later runs use the desktop.
  holder=$SXE_BUILD/$flavour/tests/desktop.exe
  if [ -f "$holder" ]; then
    ready=$WINEPREFIX/.sxe-desktop
    for _ in 1 2 3; do
      rm -f "$ready"
      (setsid "$WINELOADER" "$holder" 'Z:'"$(printf '%s' "$ready" | tr / '\\')" \
        </dev/null >/dev/null 2>&1 &)
      for _ in $(seq 100); do
        [ -f "$ready" ] && break 2
        sleep 0.1
      done
    done
    [ -f "$ready" ] || echo "wine_prefix.sh: $flavour: wine's desktop did not start" >&2
  fi
  ;;
stop)
  wineserver -k 2>/dev/null || true
  wineserver -w 2>/dev/null || true
  ;;
run)
  run_retrying "$@"
  ;;
esac
