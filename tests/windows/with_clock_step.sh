#!/usr/bin/env bash
# SPDX-License-Identifier: GPL-3.0-or-later
# Runs a Windows test program under wine64 in a Wine prefix of its own, with
# the tests' clock shim (support/clock_step.c) preloaded into Wine and into
# the Wine server it starts, which keeps the program's timers: the program
# steps the wall clock of both by writing a number of milliseconds to the
# file ZARVO_CLOCK_OFFSET names (no offset at the start). Windows are made
# without a display (Wine's null graphics driver). A program that
# faults fails the run.
#
#   tests/windows/with_clock_step.sh <source folder> <program.exe> [arguments...]
set -euo pipefail

source=$1
shift
work=$(mktemp -d)
pids=()
cleanup() {
    [[ -n ${WINEPREFIX:-} ]] && /usr/lib/wine/wineserver64 -k 2>/dev/null || true
    rm -rf "$work"
}
trap cleanup EXIT
fail() { echo "with_clock_step: $*" >&2; exit 1; }
. "$source/tests/windows/com1.sh"

cc -shared -fPIC -O1 -o "$work/clock_step.so" "$source/tests/support/clock_step.c" -ldl
export WINEPREFIX=$work/prefix
catch_crashes
# Wine's windows without a display: the wait's window, which hears that the
# clock was set, is a top-level window.
"$source/scripts/wine-run" reg.exe add 'HKCU\Software\Wine\Drivers' /v Graphics /d null /f >/dev/null 2>&1 ||
    fail "cannot choose Wine's null graphics driver"
# The server that keeps the timers is started again, with the shim.
/usr/lib/wine/wineserver64 -k || true
/usr/lib/wine/wineserver64 -w
echo 0 >"$work/offset"
status=0
ZARVO_CLOCK_OFFSET=$work/offset LD_PRELOAD=$work/clock_step.so "$source/scripts/wine-run" "$@" || status=$?
timeout 60 /usr/lib/wine/wineserver64 --wait || true
check_no_crash "$(basename "$1")"
exit $status
