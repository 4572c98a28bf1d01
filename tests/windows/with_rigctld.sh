#!/usr/bin/env bash
# SPDX-License-Identifier: GPL-3.0-or-later
# Runs a Windows test program under wine64 with a real rigctld (Hamlib's
# dummy rig, model 1) listening on a free localhost port for the whole run;
# the program finds it in ZARVO_TEST_RIGCTLD ("127.0.0.1:<port>"). The tests'
# slow name lookups (support/slow_lookup.c) are preloaded into Wine.
#
#   tests/windows/with_rigctld.sh <source folder> <program.exe> [arguments...]
set -euo pipefail

source=$1
shift
port=$(python3 -c 'import socket
s = socket.socket()
s.bind(("127.0.0.1", 0))
print(s.getsockname()[1])')
rigctld -m 1 -P RIG -T 127.0.0.1 -t "$port" &
rigctld=$!
trap 'kill $rigctld 2>/dev/null || true' EXIT
# Listening once the kernel's table has the port (a probing connection
# could meet rigctld while it sets up).
hex=$(printf '%04X' "$port")
for _ in $(seq 100); do
    grep -q ":$hex 00000000:0000 0A" /proc/net/tcp && break
    sleep 0.05
done
grep -q ":$hex 00000000:0000 0A" /proc/net/tcp || { echo "rigctld did not start listening on $port" >&2; exit 1; }

work=$(mktemp -d)
trap 'kill $rigctld 2>/dev/null || true; rm -rf "$work"' EXIT
cc -shared -fPIC -O1 -o "$work/slow_lookup.so" "$source/tests/support/slow_lookup.c" -ldl
ZARVO_TEST_RIGCTLD=127.0.0.1:$port LD_PRELOAD=$work/slow_lookup.so "$source/scripts/wine-run" "$@"
