#!/bin/sh
# Runs a 32-bit Windows program under Wine with the prefix named by
# RTVOICE_WINEPREFIX, creating that prefix on first use. Many tests may start
# at once (ctest -j), so creation is serialised with a lock file and marked
# done with a stamp; a prefix is made without a display and without the
# Mono/Gecko installers, which would otherwise ask through a dialog, and
# within a time limit, so that a hanging first start fails instead of
# stalling the build.
set -eu
: "${RTVOICE_WINEPREFIX:?RTVOICE_WINEPREFIX names the Wine prefix to use}"
export WINEPREFIX="$RTVOICE_WINEPREFIX"
export WINEARCH=win32
# Quiet, apart from the loader saying which DLL it could not find, unless
# the user asked for other messages.
export WINEDEBUG="${WINEDEBUG:--all,err+module}"
# Sound goes through Wine's PulseAudio driver only: its ALSA driver, tried
# when no pulse server answers, prints a dozen "ALSA lib ... cannot find
# card" lines on a machine without sound cards and would find none anyway.
export WINEDLLOVERRIDES="mscoree,mshtml=;winemenubuilder.exe=d;winealsa.drv=d"
unset DISPLAY WAYLAND_DISPLAY

if [ ! -f "$WINEPREFIX/.rtvoice-ready" ]; then
  mkdir -p "$(dirname "$WINEPREFIX")"
  (
    flock 9
    if [ ! -f "$WINEPREFIX/.rtvoice-ready" ]; then
      rm -rf "$WINEPREFIX"
      timeout 300 wineboot -i </dev/null >"$WINEPREFIX.log" 2>&1 9>&- || true
      timeout 60 wineserver -w 9>&- || wineserver -k 9>&- || true
      [ -f "$WINEPREFIX/system.reg" ] || { echo "wine-run.sh: could not create Wine prefix $WINEPREFIX (see $WINEPREFIX.log)" >&2; exit 1; }
      touch "$WINEPREFIX/.rtvoice-ready"
    fi
  ) 9>"$WINEPREFIX.lock"
fi

if [ "${1-}" = "--init" ]; then
  exit 0
fi

# One Wine server for the prefix, kept for 30 s after its last program:
# with the default 3 s a test could start just as the server was leaving
# ("wine client error: recvmsg: Connection reset by peer"). The program
# that finds no server starts it and, with it, Wine's own background
# programs (services, device drivers), which live as long as the server;
# they are started here by a throwaway program with /dev/null for output,
# as otherwise they would hold the test's output pipe open and ctest would
# wait for them. wineserver -p30 exits 0 when it started a server, 2 when
# one was running. Neither keeps the lock's descriptor, or the server would
# hold the lock for its whole life.
(
  flock 9
  if wineserver -p30 </dev/null >/dev/null 2>&1 9>&-; then
    wine cmd.exe /c exit </dev/null >/dev/null 2>&1 9>&- || true
  fi
) 9>"$WINEPREFIX.lock"

# The program runs as a child (standard input /dev/null), so that a timeout's
# SIGTERM to this script reaches it too.
#
# A Windows program's own faults end it with a Windows exit code (an access
# violation gives 5). The Wine loader dying from a Unix signal is Wine's own
# fault: under many parallel tests it crashes now and then (SIGSEGV, about
# once in 2000 runs) at the exit of a program that has passed. Such a run is
# tried again, up to twice; a timeout's SIGTERM/SIGKILL is not.
pid=
trap '[ -n "$pid" ] && kill -TERM "$pid" 2>/dev/null; exit 143' TERM INT
tries=0
while :; do
  rc=0
  wine "$@" &
  pid=$!
  wait "$pid" || rc=$?
  pid=
  case $rc in
    132|134|135|139)
      tries=$((tries + 1))
      if [ $tries -le 2 ]; then
        echo "wine-run.sh: the Wine loader died from signal $((rc - 128)); running again: $*" >&2
        continue
      fi
      ;;
  esac
  exit $rc
done
