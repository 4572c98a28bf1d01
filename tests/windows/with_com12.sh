#!/usr/bin/env bash
# SPDX-License-Identifier: GPL-3.0-or-later
# Runs a Windows test program under wine64 in a Wine prefix of its own, whose
# COM12 stands for a pseudo-terminal (ZARVO_TEST_PTY), with the tests'
# modem-line shim preloaded into Wine: it logs RTS and DTR to the file
# ZARVO_MODEM_LOG names and serves CTS, DSR and DCD from the file
# ZARVO_MODEM_INPUTS names (empty at the start). A program that faults fails
# the run.
#
#   tests/windows/with_com12.sh <source folder> <program.exe> [arguments...]
set -euo pipefail

source=$1
shift
work=$(mktemp -d)
pids=()
cleanup() {
    for pid in "${pids[@]}"; do kill "$pid" 2>/dev/null || true; done
    [[ -n ${WINEPREFIX:-} ]] && /usr/lib/wine/wineserver64 -k 2>/dev/null || true
    rm -rf "$work"
}
trap cleanup EXIT
fail() { echo "with_com12: $*" >&2; exit 1; }
. "$source/tests/windows/com1.sh"

export WINEPREFIX=$work/prefix
catch_crashes
com_on_pty COM12
: >"$work/inputs"
status=0
ZARVO_TEST_PTY=$pty ZARVO_MODEM_LOG=$work/modem.log ZARVO_MODEM_INPUTS=$work/inputs \
    LD_PRELOAD=$work/modem_lines.so "$source/scripts/wine-run" "$@" || status=$?
timeout 60 /usr/lib/wine/wineserver64 --wait || true
check_no_crash "$(basename "$1")"
exit $status
