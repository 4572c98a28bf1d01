#!/usr/bin/env bash
# EndToEnd.WindowsCom1: zarvo.exe, as the zip has it, runs under wine64 on a
# virtual display with COM1 mapped to a pseudo-terminal (through the Wine
# prefix's Ports key, which makes the dosdevices link) and the tests' modem-line shim preloaded into Wine.
# "Auto PTT" is turned on with Alt+A; RTS must go up at the start of each
# transmit period of 15 s and down at its end, each within kLate of the
# boundary, and be down once the window is closed.
#
#   tests/windows/end_to_end.sh <Windows build folder> <source folder>
set -euo pipefail

build=$1
source=$2
late_ms=150 # a boundary's change counts when it is at most this late

work=$(mktemp -d)
pids=()
cleanup() {
    for pid in "${pids[@]}"; do kill "$pid" 2>/dev/null || true; done
    [[ -n ${WINEPREFIX:-} ]] && /usr/lib/wine/wineserver64 -k 2>/dev/null || true
    rm -rf "$work"
}
trap cleanup EXIT
fail() { echo "EndToEnd.WindowsCom1: $*" >&2; exit 1; }

program=$(find "$build/windows" -maxdepth 1 -type d -name 'zarvo-*-win64' | head -n 1)
[[ -n $program && -f $program/zarvo.exe ]] || fail "no staged program folder in $build/windows (make windows)"
cp -r "$program" "$work/zarvo"

cc -shared -fPIC -O1 -o "$work/modem_lines.so" "$source/tests/support/modem_lines.c" -ldl -lpthread

# The pseudo-terminal, held open by a process of its own for the test.
python3 -c 'import os, pty, sys, time
master, slave = pty.openpty()
print(os.ttyname(slave), flush=True)
time.sleep(3600)' >"$work/pty" &
pids+=($!)
for _ in $(seq 50); do [[ -s $work/pty ]] && break; sleep 0.1; done
pty=$(head -n 1 "$work/pty")
[[ -e $pty ]] || fail "no pseudo-terminal"

# Wine makes the prefix's dosdevices links for the machine's own serial
# ports at every start; its Ports key names the device COM1 stands for.
export WINEPREFIX=$work/prefix
"$source/scripts/wine-run" reg.exe add 'HKLM\Software\Wine\Ports' /v COM1 /d "$pty" /f >/dev/null 2>&1 ||
    fail "cannot map COM1 in the Wine prefix"
/usr/lib/wine/wineserver64 -k || true
/usr/lib/wine/wineserver64 -w

# Display: read its number from the first line.
coproc display { "$source/scripts/virtual-display"; }
pids+=($display_PID)
read -r -u "${display[0]}" DISPLAY || fail "no virtual display"
export DISPLAY

# COM1 (entry 3), periods of 15 s (entry 0), transmitting in the first.
printf '[ZARVO]\nOutputPort=3\nPeriod=0\nTX1st=1\nLeft=100\nTop=100\n' >"$work/zarvo/zarvo.ini"

export ZARVO_MODEM_LOG=$work/modem.log ZARVO_MODEM_TIMES=1
(cd "$work/zarvo" && LD_PRELOAD=$work/modem_lines.so exec "$source/scripts/wine-run" zarvo.exe) \
    >"$work/zarvo.out" 2>&1 &
zarvo=$!
pids+=($zarvo)

window=
for _ in $(seq 300); do
    window=$(xdotool search --onlyvisible --name '^ZARVO$' 2>/dev/null | head -n 1 || true)
    [[ -n $window ]] && break
    sleep 0.1
done
[[ -n $window ]] || fail "the window did not appear: $(cat "$work/zarvo.out")"
# Keys go to the active window: wait until the window manager has made it
# active (a window just mapped may not be managed yet).
activate() {
    for _ in $(seq 100); do
        xdotool windowactivate "$window" >/dev/null 2>&1 || true
        [[ $(xdotool getactivewindow 2>/dev/null) == "$window" ]] && return 0
        sleep 0.1
    done
    return 1
}
activate || fail "the window did not become active"
xdotool key --clearmodifiers alt+a
# Turned on inside a transmit period, the line keys at once: changes in
# the first second after Alt+A are not boundary changes.
boundaries_from=$(date +%s.%N | awk '{ printf "%.6f", $1 + 1 }')

# Two boundaries after Auto PTT was turned on: a key and a release.
sleep 33
closing=$(date +%s.%N)
activate && xdotool key --clearmodifiers alt+F4 || true
for _ in $(seq 100); do kill -0 "$zarvo" 2>/dev/null || break; sleep 0.1; done

[[ -s $work/modem.log ]] || fail "the shim saw no change of the modem lines"
echo "modem lines seen:"
cat "$work/modem.log"
# Each RTS change after Auto PTT was on is checked against the period
# boundaries of 15 s.
awk -v late="$late_ms" -v pty="$pty" -v from="$boundaries_from" -v until="$closing" '
    $2 != pty { next }
    {
        split($3, rts, "=")
        if (rts[2] == last) next
        last = rts[2]
        if ($1 < from || $1 > until) next  # the opening, Auto PTT turned on, the close
        t = $1; into = (t - int(t / 15) * 15) * 1000
        if (into > late) { printf "RTS=%s at %.3f s into a period\n", rts[2], into / 1000; bad = 1 }
        if (rts[2] == 1) keyed++; else released++
    }
    END {
        if (keyed < 1 || released < 1) { print "no key and release at period boundaries"; bad = 1 }
        if (last != 0) { print "RTS is still up at the end"; bad = 1 }
        exit bad
    }' "$work/modem.log" || fail "RTS did not follow the period boundaries"
echo "EndToEnd.WindowsCom1: RTS keyed and released at the period boundaries"
