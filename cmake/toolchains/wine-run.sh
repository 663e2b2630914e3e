#!/usr/bin/env bash
# Runs a Windows program under Wine: wine-run.sh PREFIX PROGRAM [ARGUMENTS...]
# PREFIX is a private 32-bit Wine prefix, made on first use. Several runs may start at once.
set -euo pipefail
prefix=$1
shift

export WINEPREFIX=$prefix WINEARCH=win32 WINEDEBUG=-all
# No Mono or Gecko installer prompts, and no window: nothing here needs either.
export WINEDLLOVERRIDES="mscoree,mshtml="
unset DISPLAY WAYLAND_DISPLAY

mkdir -p "$(dirname "$prefix")"
exec 9>"$prefix.lock"
flock 9
# Everything started below outlives this script, so none of it may keep the lock (fd 9) or the
# caller's output pipes: CTest waits until every writer of a test's output has gone.
if [ ! -f "$prefix/.ready" ]; then
  rm -rf "$prefix"
  wineboot --init </dev/null >/dev/null 2>&1 9>&-
  wineserver --wait 9>&-
  touch "$prefix/.ready"
fi
# A Wine server that stays a little while after the last program, and its background services,
# started once for a series of runs (status 0: this call started the server).
if wineserver -p10 </dev/null >/dev/null 2>&1 9>&-; then
  wineboot </dev/null >/dev/null 2>&1 9>&-
fi
exec 9>&-

# Wine itself, not the Windows program, now and then dies of SIGSEGV as a process ends, more
# often under load; a crash of the program ends with a Windows status instead. Such a run is
# repeated once, and says so.
status=0
wine "$@" || status=$?
if [ "$status" -eq 139 ]; then
  echo "wine-run.sh: Wine died of SIGSEGV; running $1 again" >&2
  exec wine "$@"
fi
exit "$status"
