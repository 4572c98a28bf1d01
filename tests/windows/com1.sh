# SPDX-License-Identifier: GPL-3.0-or-later
# Sourced by the Windows tests that key COM1 under Wine (end_to_end.sh,
# install.sh) and read modem lines (with_modem_lines.sh). The caller sets
# `work` (its scratch folder), `build` (the Windows build folder), `source`
# (the source folder), WINEPREFIX, and `fail` (reports and exits); `pids`
# lists the processes its cleanup ends.

# modem_lines_on_pty: a new pseudo-terminal, held open by a process of its
# own, in `pty`; the tests' modem-line shim, which emulates the modem lines
# on it and logs their changes, built to $work/modem_lines.so.
modem_lines_on_pty() {
    cc -shared -fPIC -O1 -o "$work/modem_lines.so" "$source/tests/support/modem_lines.c" -ldl -lpthread
    python3 -c 'import os, pty, sys, time
master, slave = pty.openpty()
print(os.ttyname(slave), flush=True)
time.sleep(3600)' >"$work/pty" &
    pids+=($!)
    for _ in $(seq 50); do [[ -s $work/pty ]] && break; sleep 0.1; done
    pty=$(head -n 1 "$work/pty")
    [[ -e $pty ]] || fail "no pseudo-terminal"
}

# com_on_pty <COMn>: modem_lines_on_pty, and COMn of the Wine prefix stands
# for that pseudo-terminal. Wine makes the prefix's dosdevices links for the
# machine's own serial ports at every start; its Ports key names the device
# a COM port stands for.
com_on_pty() {
    modem_lines_on_pty
    "$source/scripts/wine-run" reg.exe add 'HKLM\Software\Wine\Ports' /v "$1" /d "$pty" /f >/dev/null 2>&1 ||
        fail "cannot map $1 in the Wine prefix"
    /usr/lib/wine/wineserver64 -k || true
    /usr/lib/wine/wineserver64 -w
}
com1_on_pty() { com_on_pty COM1; }

# catch_crashes: a program of the prefix that faults writes a minidump to
# C:\crash.mdmp and ends, where Wine would otherwise hold it open in its
# crash dialog (which a test would only see as a program that did not end).
catch_crashes() {
    "$source/scripts/wine-run" reg.exe add 'HKLM\Software\Microsoft\Windows NT\CurrentVersion\AeDebug' \
        /v Debugger /d 'winedbg --minidump C:\crash.mdmp %ld %ld' /f >/dev/null 2>&1 ||
        fail "cannot set the prefix's crash debugger"
}

# kept_crash: moves a minidump written since catch_crashes to the tests'
# evidence ($ZARVO_TEST_EVIDENCE, by default the Windows build folder's
# test-evidence, from the caller's `build`) and prints where it went.
kept_crash() {
    local dump=$WINEPREFIX/drive_c/crash.mdmp
    local root=${ZARVO_TEST_EVIDENCE:-$build/test-evidence}
    [[ -f $dump ]] && mkdir -p "$root" || return 0
    local kept=$root/$(basename "$0" .sh)-$(date +%s%N).mdmp
    cp "$dump" "$kept" && rm -f "$dump" && echo "a program of the Wine prefix faulted; its minidump: $kept" >&2
}

# check_no_crash <what ended>: fails if a program of the prefix faulted.
check_no_crash() {
    [[ ! -f $WINEPREFIX/drive_c/crash.mdmp ]] || fail "$1 faulted"
}

# The settings that key COM1 (entry 3) in periods of 15 s (entry 0),
# transmitting in the first.
com1_settings() {
    printf '[ZARVO]\nOutputPort=3\nPeriod=0\nTX1st=1\nLeft=100\nTop=100\n'
}

# wait_for_window: sets `window` to the program's visible window, or fails
# with "$1" and the program's output in "$2".
wait_for_window() {
    window=
    for _ in $(seq 300); do
        window=$(xdotool search --onlyvisible --name '^ZARVO$' 2>/dev/null | head -n 1 || true)
        [[ -n $window ]] && return 0
        sleep 0.1
    done
    fail "$1: $(cat "$2" 2>/dev/null)"
}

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

# key_two_boundaries: turns Auto PTT on with Alt+A and waits for a key and a
# release at period boundaries; sets `boundaries_from` and `boundaries_until`,
# the time span in which every RTS change must be a boundary's. Turned on
# inside a transmit period the line keys at once: changes in the first
# second after Alt+A are not boundary changes.
key_two_boundaries() {
    activate || fail "the window did not become active"
    xdotool key --clearmodifiers alt+a
    boundaries_from=$(date +%s.%N | awk '{ printf "%.6f", $1 + 1 }')
    sleep 33
    boundaries_until=$(date +%s.%N)
}

# check_rts_at_boundaries <modem log> <late ms>: every RTS change on the
# pseudo-terminal between `boundaries_from` and `boundaries_until` came at
# most <late ms> after a boundary of the 15 s periods, there was at least a
# key and a release, and RTS is down at the end of the log.
check_rts_at_boundaries() {
    [[ -s $1 ]] || fail "the shim saw no change of the modem lines"
    echo "modem lines seen:"
    cat "$1"
    awk -v late="$2" -v pty="$pty" -v from="$boundaries_from" -v until="$boundaries_until" '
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
        }' "$1" || fail "RTS did not follow the period boundaries"
}
