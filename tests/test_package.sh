#!/usr/bin/env bash
# SPDX-License-Identifier: GPL-3.0-or-later
# The Debian package, built from a built tree with cpack into a temporary
# folder and checked without installing it:
#
#   test_package.sh <build> <version>
#
# <version> is the package's, with its release: 1.0.0.0~deb12.
#
# - its files and their modes: the program folder /usr/lib/zarvo with the
#   executable and the empty ZLPortIO.sys, the `zarvo` command, the desktop
#   entry, the hicolor icons, the AppStream metadata, the manual page, the
#   CM108 udev rule in /usr/lib/udev/rules.d (as in the source tree) and the
#   Debian copyright and changelog, nothing else;
# - its control data: name, version, architecture (the machine's, or the one
#   a cross build is for: `make test ARCH=arm64` checks the arm64 package),
#   section, and the dependencies that dpkg-shlibdeps found beside the
#   window's font (the package that holds Liberation Sans 2 on this release:
#   fonts-liberation2 on Debian 12, fonts-liberation from 13 on) and the
#   Hamlib library the program loads at run time (the package that holds
#   libhamlib.so.4: libhamlib4, or libhamlib4t64 from Debian 13 on), those of
#   that architecture's libraries;
# - the desktop entry (desktop-file-validate) and the `zarvo` command start
#   the program in /usr/lib/zarvo; the metadata passes appstreamcli validate
#   and names the desktop entry; the manual page renders without warnings;
# - run as root (in a namespace of its own, the package's /usr laid over the
#   system's), the program writes nothing below /usr and keeps its settings
#   in root's configuration folder;
# - lintian reports no errors (its warnings are printed); among them would be
#   an executable of another architecture than the package's.
#
# Installing the package into a fresh system is a manual check (README); for
# the arm64 and armhf packages scripts/check-arm-package does it in a root of
# their own architecture and release.
# Exits 77 (skipped) only when a tool the test needs is not installed.
set -u

build=$1 version=$2
tmp=$(mktemp -d /tmp/zarvo-package-test.XXXXXX)
trap 'rm -rf "$tmp"' EXIT

failures=0
fail() { echo "FAIL: $*"; failures=$((failures + 1)); }
check() { # check <description> <command...>
    local what=$1; shift
    "$@" || fail "$what"
}
for tool in cpack dpkg-deb dpkg-shlibdeps readelf lintian appstreamcli desktop-file-validate man; do
    command -v "$tool" >/dev/null || { echo "SKIP: $tool is not installed (scripts/install-deps test installs it)"; exit 77; }
done

(cd "$build" && cpack -G DEB -B "$tmp/out") >"$tmp/cpack.log" 2>&1 ||
    { cat "$tmp/cpack.log"; echo "FAIL: cpack"; exit 1; }
# The architecture a cross build's toolchain file named (packaging/Packaging.cmake
# hands it to CPack), else this machine's.
arch=$(sed -n 's/^set(CPACK_DEBIAN_PACKAGE_ARCHITECTURE "\(.*\)")$/\1/p' "$build/CPackConfig.cmake")
[[ -n $arch ]] || arch=$(dpkg --print-architecture)
deb=$tmp/out/zarvo_${version}_$arch.deb
[[ -f $deb ]] || { ls "$tmp/out"; echo "FAIL: no $deb"; exit 1; }
echo "package: $(basename "$deb"), $(stat -c %s "$deb") bytes"

# Contents: every file with its mode and owner, nothing more.
expected=$(
    {
        echo "-rwxr-xr-x root/root ./usr/bin/zarvo"
        echo "-rwxr-xr-x root/root ./usr/lib/zarvo/zarvo"
        echo "-rw-r--r-- root/root ./usr/lib/udev/rules.d/60-zarvo-cm108.rules"
        echo "-rw-r--r-- root/root ./usr/lib/zarvo/ZLPortIO.sys"
        echo "-rw-r--r-- root/root ./usr/share/applications/zarvo.desktop"
        echo "-rw-r--r-- root/root ./usr/share/doc/zarvo/changelog.gz"
        echo "-rw-r--r-- root/root ./usr/share/doc/zarvo/copyright"
        for size in 32 48 64 128 256; do
            echo "-rw-r--r-- root/root ./usr/share/icons/hicolor/${size}x$size/apps/zarvo.png"
        done
        echo "-rw-r--r-- root/root ./usr/share/man/man1/zarvo.1.gz"
        echo "-rw-r--r-- root/root ./usr/share/metainfo/example.ublo.zarvo.metainfo.xml"
    } | sort
)
actual=$(dpkg-deb -c "$deb" | awk '$1 !~ /^d/ { print $1, $2, $6 }' | sort)
check "the package holds exactly the expected files:
$(diff <(echo "$expected") <(echo "$actual"))" test "$actual" = "$expected"
dirs=$(dpkg-deb -c "$deb" | awk '$1 ~ /^d/ && $1 != "drwxr-xr-x" { print }')
check "every folder is drwxr-xr-x: $dirs" test -z "$dirs"

# Control data.
field() { dpkg-deb -f "$deb" "$1"; }
check "Package: zarvo" test "$(field Package)" = zarvo
check "Version: $version" test "$(field Version)" = "$version"
check "Architecture: $arch" test "$(field Architecture)" = "$arch"
check "Section: hamradio" test "$(field Section)" = hamradio
depends=$(field Depends)
depends_on() { # depends_on <package>: Depends names it, with or without a version
    local entry entries
    IFS=, read -ra entries <<<"$depends"
    for entry in "${entries[@]}"; do
        entry=${entry# }
        [[ ${entry%% *} == "$1" ]] && return 0
    done
    return 1
}
for dep in libc6 libstdc++6; do
    check "Depends names $dep (got: $depends)" depends_on "$dep"
done
# owner <file>: the package that installed <file> here, or nothing.
owner() { dpkg -S "$1" 2>/dev/null | head -n 1 | cut -d: -f1; }
multiarch=$(dpkg-architecture -a"$arch" -qDEB_HOST_MULTIARCH 2>/dev/null)
# The window's font and Hamlib, by the packages that hold them on this
# release: Liberation Sans 2 is the one whose font file names version 2.
font=''
for file in /usr/share/fonts/truetype/liberation2/LiberationSans-Regular.ttf \
    /usr/share/fonts/truetype/liberation/LiberationSans-Regular.ttf; do
    [[ -f $file ]] && grep -aq 'Version 2\.' "$file" && { font=$(owner "$file"); break; }
done
check "Liberation Sans 2 is installed here (scripts/install-deps run)" test -n "$font"
[[ -n $font ]] && check "Depends names $font, the window's font (got: $depends)" depends_on "$font"
hamlib=$(owner "/usr/lib/$multiarch/libhamlib.so.4")
check "Hamlib is installed for $arch here (scripts/install-deps)" test -n "$hamlib"
[[ -n $hamlib ]] && check "Depends names $hamlib, loaded at run time (got: $depends)" depends_on "$hamlib"
# dpkg-shlibdeps names the package of every library the executable links,
# as installed for the package's architecture (multiarch).
dpkg-deb -x "$deb" "$tmp/root"
needed=$(readelf -d "$tmp/root/usr/lib/zarvo/zarvo" 2>/dev/null | sed -n 's/.*(NEEDED).*\[\(.*\)\]$/\1/p')
check "the executable names the libraries it links" test -n "$needed"
for lib in $needed; do
    path=''
    for dir in /lib/$multiarch /usr/lib/$multiarch; do
        [[ -e $dir/$lib ]] && { path=$dir/$lib; break; }
    done
    [[ -n $path ]] || { fail "$lib is not installed for $arch in /usr/lib/$multiarch"; continue; }
    package=$(owner "$(readlink -f "$path")")
    [[ -n $package ]] || package=$(owner "$path")
    [[ -n $package ]] && check "Depends names $package for $lib (got: $depends)" depends_on "$package"
done

# The executable is stripped, and the driver file is empty.
check "the executable carries no debug information" \
    sh -c "! readelf -S --wide '$tmp/root/usr/lib/zarvo/zarvo' | grep -q '\.debug_'"
check "ZLPortIO.sys is empty" test ! -s "$tmp/root/usr/lib/zarvo/ZLPortIO.sys"
check "the udev rule is the source tree's" \
    cmp -s "$tmp/root/usr/lib/udev/rules.d/60-zarvo-cm108.rules" "$(dirname "$0")/../packaging/60-zarvo-cm108.rules"

# The desktop entry and the command start the program in its folder.
desktop=$tmp/root/usr/share/applications/zarvo.desktop
report=$(desktop-file-validate "$desktop" 2>&1) || fail "desktop-file-validate: $report"
[[ -z $report ]] || fail "desktop-file-validate has remarks: $report"
check "Exec= runs /usr/lib/zarvo/zarvo" grep -qx 'Exec="/usr/lib/zarvo/zarvo"' "$desktop"
check "Path= is /usr/lib/zarvo" grep -qx 'Path=/usr/lib/zarvo' "$desktop"
check "Icon=zarvo" grep -qx 'Icon=zarvo' "$desktop"
command=$tmp/root/usr/bin/zarvo
check "the zarvo command is a valid bash script" bash -n "$command"
check "the zarvo command changes to /usr/lib/zarvo" grep -qx "cd -- '/usr/lib/zarvo' || exit 1" "$command"
check "... and runs the program there" grep -qx 'exec -a "$0" ./zarvo "$@"' "$command"

# AppStream metadata.
metainfo=$tmp/root/usr/share/metainfo/example.ublo.zarvo.metainfo.xml
report=$(appstreamcli validate --no-net "$metainfo" 2>&1) || fail "appstreamcli validate: $report"
check "the metadata launches zarvo.desktop" \
    grep -q '<launchable type="desktop-id">zarvo.desktop</launchable>' "$metainfo"
# Its release is the program's version, without the Debian release.
check "the metadata's release is ${version%%~*}" grep -q "<release version=\"${version%%~*}\"" "$metainfo"

# Manual page: renders, without groff warnings, with its sections.
man_page=$tmp/root/usr/share/man/man1/zarvo.1.gz
warnings=$(LC_ALL=C.UTF-8 MANWIDTH=80 man --warnings -l "$man_page" 2>&1 >"$tmp/man.txt")
check "the manual page renders without warnings: $warnings" test -z "$warnings"
for section in NAME SYNOPSIS DESCRIPTION OUTPUTS SETUP OPTIONS SETTINGS FILES ENVIRONMENT NOTES "EXIT STATUS"; do
    check "the manual page has $section" grep -qx "$section" "$tmp/man.txt"
done
check "the manual page names the settings file below ~/.config" grep -q 'config/zarvo/zarvo.ini' "$tmp/man.txt"

# Run as root from the package, the program writes nothing below /usr: it
# keeps root's settings in root's configuration folder. It runs in a user and
# mount namespace of its own, as root there, with the package's /usr laid
# over the system's (an overlay whose upper folder catches every write), so
# that nothing is installed and no real device is touched (the namespace's
# root has no raw port access). Started, it writes its first settings file;
# then SIGTERM ends it.
if [[ $arch != "$(dpkg --print-architecture)" ]]; then
    echo "SKIP: the run as root below /usr: a package for $arch does not run here"
elif ! unshare --user --map-root-user --mount true 2>/dev/null; then
    echo "SKIP: the run as root below /usr: this system makes no user and mount namespace"
else
    mkdir -p "$tmp/upper" "$tmp/work" "$tmp/home"
    unshare --user --map-root-user --mount sh -c '
        mount -t overlay overlay -o "lowerdir=$1/root/usr:/usr,upperdir=$1/upper,workdir=$1/work" /usr ||
            exit 90
        [ "$(id -u)" = 0 ] || exit 91
        env -u XDG_CONFIG_HOME HOME="$1/home" QT_QPA_PLATFORM=offscreen /usr/lib/zarvo/zarvo 2>"$1/run.log" &
        pid=$!
        for i in $(seq 100); do [ -s "$1/home/.config/zarvo/zarvo.ini" ] && break; sleep 0.1; done
        kill -TERM "$pid"
        wait "$pid"
        exit 0' sh "$tmp"
    status=$?
    check "the package's program ran as root in a namespace of its own (status $status; 90: no overlay)" \
        test "$status" -eq 0
    written=$(cd "$tmp/upper" && find . -mindepth 1 | head -n 20)
    check "run as root, it wrote nothing below /usr (wrote: $written)" test -z "$written"
    check "... and kept root's settings in ~/.config/zarvo/zarvo.ini ($(cat "$tmp/run.log" 2>/dev/null))" \
        test -s "$tmp/home/.config/zarvo/zarvo.ini"
fi

# Lintian: errors fail, the rest is shown.
lintian --info "$deb" >"$tmp/lintian.log" 2>&1
grep -v 'running with root privileges' "$tmp/lintian.log"
check "lintian reports no errors" sh -c "! grep -q '^E:' '$tmp/lintian.log'"

if ((failures)); then echo "$failures check(s) failed"; exit 1; fi
echo "all checks passed"
