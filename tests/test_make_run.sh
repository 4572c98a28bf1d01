#!/usr/bin/env bash
# SPDX-License-Identifier: GPL-3.0-or-later
# `make run` from a terminal without a display, ended by Ctrl+C: the program
# alone takes the interrupt, so make ends with 0 and prints no "Interrupt",
# and the virtual display outlives the program's release (no "X11 connection
# broke").
#
#   tests/test_make_run.sh <source folder> <build folder>
#
# A make file of its own runs scripts/run-program as the project's run target
# does, on a copy of the executable in a temporary folder (the program writes
# its settings file beside itself). `script` gives it a terminal, and Ctrl+C
# is typed into that terminal once the program is running.
set -u
source_dir=$1
build_dir=$2
tmp=$(mktemp -d)
trap 'rm -rf "$tmp"' EXIT
mkdir "$tmp/program"
cp "$build_dir/zarvo" "$build_dir/ZLPortIO.sys" "$tmp/program/"
printf 'run:\n\t@%s/scripts/run-program %s/program\n' "$source_dir" "$tmp" >"$tmp/Makefile"

mkfifo "$tmp/keys"
env -u DISPLAY -u WAYLAND_DISPLAY -u QT_QPA_PLATFORM \
    script -qfec "make --no-print-directory -C $tmp run; echo make-exit=\$?" /dev/null <"$tmp/keys" >"$tmp/out" 2>&1 &
session=$!
exec 3>"$tmp/keys"

# The program's process among the session's descendants.
descendants() {
    local pid
    for pid in $(pgrep -P "$1"); do
        echo "$pid"
        descendants "$pid"
    done
}
running=
for _ in $(seq 300); do
    for pid in $(descendants "$session"); do
        [[ $(readlink "/proc/$pid/exe" 2>/dev/null) == "$tmp/program/zarvo" ]] && running=$pid
    done
    [[ -n $running ]] && break
    sleep 0.1
done
failed=0
fail() { echo "FAIL: $*"; failed=1; }
[[ -n $running ]] || fail "the program did not start: $(cat "$tmp/out")"
# Its window up (the settings file written at the first start), then Ctrl+C.
for _ in $(seq 100); do
    [[ -f $tmp/program/zarvo.ini ]] && break
    sleep 0.1
done
sleep 0.5
printf '\003' >&3
for _ in $(seq 100); do
    grep -q 'make-exit=' "$tmp/out" && break
    sleep 0.1
done
exec 3>&-
wait "$session"

grep -q 'make-exit=0' "$tmp/out" || fail "make did not end with 0: $(cat "$tmp/out")"
grep -q 'Interrupt' "$tmp/out" && fail "make reported an interrupt: $(cat "$tmp/out")"
grep -q 'X11 connection broke' "$tmp/out" && fail "the display went first: $(cat "$tmp/out")"
[[ -n ${ZARVO_TEST_VERBOSE:-} ]] && cat "$tmp/out"
((failed == 0)) && echo "Ctrl+C ends make run with 0, the program alone taking it"
exit $failed
