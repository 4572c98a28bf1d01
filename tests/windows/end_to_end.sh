#!/usr/bin/env bash
# SPDX-License-Identifier: GPL-3.0-or-later
# EndToEnd.WindowsCom1: zarvo.exe, as the zip has it, runs under wine64 on a
# virtual display with COM1 mapped to a pseudo-terminal (through the Wine
# prefix's Ports key, which makes the dosdevices link) and the tests'
# modem-line shim preloaded into Wine. "Auto PTT" is turned on with Alt+A;
# RTS must go up at the start of each transmit period of 15 s and down at
# its end, each within late_ms of the boundary, and be down once the window
# is closed.
#
#   tests/windows/end_to_end.sh <Windows build folder> <source folder>
set -euo pipefail

build=$1
source=$2
late_ms=150 # a boundary's change counts when it is at most this late

work=$(mktemp -d)
pids=()
cleanup() {
    [[ -n ${WINEPREFIX:-} ]] && kept_crash
    for pid in "${pids[@]}"; do kill "$pid" 2>/dev/null || true; done
    [[ -n ${WINEPREFIX:-} ]] && /usr/lib/wine/wineserver64 -k 2>/dev/null || true
    rm -rf "$work"
}
trap cleanup EXIT
fail() { echo "EndToEnd.WindowsCom1: $*" >&2; exit 1; }
. "$source/tests/windows/com1.sh"

program=$(find "$build/windows" -maxdepth 1 -type d -name 'zarvo-*-win64' | head -n 1)
[[ -n $program && -f $program/zarvo.exe ]] || fail "no staged program folder in $build/windows (make windows)"
cp -r "$program" "$work/zarvo"

export WINEPREFIX=$work/prefix
catch_crashes
com1_on_pty

# Display: read its number from the first line.
coproc display { "$source/scripts/virtual-display"; }
pids+=($display_PID)
read -r -u "${display[0]}" DISPLAY || fail "no virtual display"
export DISPLAY

com1_settings >"$work/zarvo/zarvo.ini"

export ZARVO_MODEM_LOG=$work/modem.log ZARVO_MODEM_TIMES=1
(cd "$work/zarvo" && LD_PRELOAD=$work/modem_lines.so exec "$source/scripts/wine-run" zarvo.exe) \
    >"$work/zarvo.out" 2>&1 &
zarvo=$!
pids+=($zarvo)

wait_for_window "the window did not appear" "$work/zarvo.out"
key_two_boundaries
activate && xdotool key --clearmodifiers alt+F4 || true
for _ in $(seq 100); do kill -0 "$zarvo" 2>/dev/null || break; sleep 0.1; done
timeout 60 /usr/lib/wine/wineserver64 --wait || true
check_no_crash "the program"

check_rts_at_boundaries "$work/modem.log" "$late_ms"
echo "EndToEnd.WindowsCom1: RTS keyed and released at the period boundaries"
