#!/usr/bin/env bash
# SPDX-License-Identifier: GPL-3.0-or-later
# Runs a test program on a virtual display of its own with a window manager
# (scripts/virtual-display), on Qt's X11 platform:
#
#   tests/support/on_virtual_display.sh WIDTHxHEIGHT program [arguments...]
#
# Exits with the program's status; 77 (the test's skip) when the display's
# tools are missing.
set -u
size=$1; shift
here=$(cd "$(dirname "$0")" && pwd)
out=$(mktemp)
"$here/../../scripts/virtual-display" "$size" >"$out" &
display_pid=$!
trap 'kill $display_pid 2>/dev/null; wait $display_pid 2>/dev/null; rm -f "$out"' EXIT
for _ in $(seq 100); do
    (( $(wc -l <"$out") >= 2 )) && break
    kill -0 $display_pid 2>/dev/null || { wait $display_pid; exit $?; }
    sleep 0.1
done
display=$(head -1 "$out")
[[ $display == :* ]] || { echo "on_virtual_display: no display came up" >&2; exit 1; }
DISPLAY=$display QT_QPA_PLATFORM=xcb "$@"
