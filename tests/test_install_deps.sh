#!/usr/bin/env bash
# SPDX-License-Identifier: GPL-3.0-or-later
# scripts/install-deps for a user who is not root, on a Debian without sudo,
# with packages missing: it names the packages and the command root runs,
# installs nothing and exits 1 (not sudo's "command not found", 127).
#
#   tests/test_install_deps.sh <source folder>
#
# The user, dpkg's answers and the missing sudo come from a folder of stand-ins
# ahead of the system's tools, so the test runs the same as root.
set -u
source_dir=$1
tmp=$(mktemp -d)
trap 'rm -rf "$tmp"' EXIT

mkdir "$tmp/bin"
for tool in bash env cat grep awk sed dirname; do
    path=$(command -v "$tool") && [[ $path == /* ]] && ln -s "$path" "$tmp/bin/$tool"
done
cat >"$tmp/bin/id" <<'STANDIN'
#!/bin/bash
[[ ${1:-} == -u ]] && echo 1000 || echo "uid=1000(operator)"
STANDIN
cat >"$tmp/bin/dpkg" <<'STANDIN'
#!/bin/bash
[[ ${1:-} == --print-architecture ]] && echo amd64
exit 0
STANDIN
# Nothing is installed.
printf '#!/bin/bash\nexit 1\n' >"$tmp/bin/dpkg-query"
printf '#!/bin/bash\necho "apt-get was run" >>"%s/ran"\n' "$tmp" >"$tmp/bin/apt-get"
chmod +x "$tmp/bin/"*

status=0
PATH=$tmp/bin "$source_dir/scripts/install-deps" run >"$tmp/out" 2>"$tmp/err" || status=$?
failed=0
fail() { echo "FAIL: $*"; failed=1; }
[[ $status -eq 1 ]] || fail "exit status $status, not 1"
grep -q 'as root, run:  apt-get install --no-install-recommends .*qt6-base-dev' "$tmp/err" ||
    fail "no command for root: $(cat "$tmp/err")"
grep -q 'there is no sudo' "$tmp/err" || fail "does not say why: $(cat "$tmp/err")"
grep -qi 'command not found' "$tmp/err" && fail "a command was not found: $(cat "$tmp/err")"
[[ ! -e $tmp/ran ]] || fail "apt-get was run"
((failed == 0)) && echo "install-deps without root or sudo names root's command and exits 1"
exit $failed
