#!/usr/bin/env bash
# SPDX-License-Identifier: GPL-3.0-or-later
# Runs a Windows test program under wine64 with a pseudo-terminal for it to
# open as a serial port (its path in ZARVO_TEST_PTY) and the tests'
# modem-line shim preloaded into Wine, serving CTS, DSR and DCD from the
# file ZARVO_MODEM_INPUTS names (empty at the start).
#
#   tests/windows/with_modem_lines.sh <source folder> <program.exe> [arguments...]
set -euo pipefail

source=$1
shift
work=$(mktemp -d)
pids=()
cleanup() {
    for pid in "${pids[@]}"; do kill "$pid" 2>/dev/null || true; done
    rm -rf "$work"
}
trap cleanup EXIT
fail() { echo "with_modem_lines: $*" >&2; exit 1; }
. "$source/tests/windows/com1.sh"

modem_lines_on_pty
: >"$work/inputs"
ZARVO_TEST_PTY=$pty ZARVO_MODEM_INPUTS=$work/inputs LD_PRELOAD=$work/modem_lines.so \
    "$source/scripts/wine-run" "$@"
