#!/usr/bin/env bash
# SPDX-License-Identifier: GPL-3.0-or-later
# Install and uninstall, from a built tree, into temporary folders only:
#
#   test_install.sh prefix <build> <source>
#       A packager's install: `cmake --install --prefix` lays the program's
#       folder, the `zarvo` command, the icons, the desktop entry, the
#       AppStream metadata and the manual page out below the prefix (and
#       nothing of the Debian package's own layout), and prints how to
#       install the CM108 udev rule by hand; DESTDIR moves the files but not
#       the paths the desktop entry and the command name, and below /usr the
#       udev rule is installed into lib/udev/rules.d.
#   test_install.sh home <build> <source>
#       The user's install: `make install` with HOME pointed at a temporary
#       folder records its files in the prefix. The `zarvo` command, given in
#       another folder, runs the program in its own folder. The installed
#       program refuses to start without a display; started from its desktop
#       entry (on Xvfb, under a window manager) it writes its first settings
#       file beside the executable, carries its icon, and saves its settings
#       when its window is closed. `make uninstall` then removes every
#       installed file, also when some are gone already, leaves the settings
#       and an install into another prefix alone.
#
# Exits 77 (skipped) only when a tool the test needs is not installed.
set -u

mode=$1 build=$2 source=$3
tmp=$(mktemp -d /tmp/zarvo-install-test.XXXXXX)
pids=()
cleanup() {
    local pid
    for pid in "${pids[@]}"; do kill "$pid" 2>/dev/null; wait "$pid" 2>/dev/null; done
    rm -rf "$tmp"
}
trap cleanup EXIT

failures=0
fail() { echo "FAIL: $*"; failures=$((failures + 1)); }
check() { # check <description> <command...>
    local what=$1; shift
    "$@" || fail "$what"
}
need() {
    local tool
    for tool; do
        command -v "$tool" >/dev/null || { echo "SKIP: $tool is not installed (scripts/install-deps installs it)"; exit 77; }
    done
}
finish() {
    if ((failures)); then echo "$failures check(s) failed"; exit 1; fi
    echo "all checks passed"
    exit 0
}

sizes=(32 48 64 128 256)

# A desktop entry's value for `key`, with the string escapes undone.
entry_value() {
    sed -n "s/^$2=//p" "$1" | head -n 1 | sed 's/\\\\/\\/g'
}

# The program that an Exec= value of one quoted or bare argument names.
exec_program() {
    local value=$1
    if [[ $value == \"*\" ]]; then
        value=${value:1:-1}
        value=$(printf '%s' "$value" | sed -E 's/\\([\\"`$])/\1/g')
    fi
    printf '%s' "${value//%%/%}"
}

# Width and height of a PNG, from its header.
png_size() {
    [[ $(head -c 8 "$1" | od -An -tx1 | tr -d ' \n') == 89504e470d0a1a0a ]] || return 1
    od -An -tu1 -j16 -N8 "$1" | awk '{ printf "%dx%d", $1*16777216+$2*65536+$3*256+$4, $5*16777216+$6*65536+$7*256+$8 }'
}

# The files an install below `prefix` puts in place, sorted, with the
# program folder `dir`.
expected_files() {
    local prefix=$1 dir=$2 size
    {
        printf '%s\n' "$dir/zarvo" "$dir/ZLPortIO.sys" "$prefix/bin/zarvo" \
            "$prefix/share/applications/zarvo.desktop" "$prefix/share/man/man1/zarvo.1.gz" \
            "$prefix/share/metainfo/example.ublo.zarvo.metainfo.xml"
        for size in "${sizes[@]}"; do
            printf '%s\n' "$prefix/share/icons/hicolor/${size}x$size/apps/zarvo.png"
        done
    } | sort
}

# Checks the files of an install below `prefix` whose program folder is `dir`.
check_layout() {
    local prefix=$1 dir=$2 size
    local desktop=$prefix/share/applications/zarvo.desktop hicolor=$prefix/share/icons/hicolor
    check "executable $dir/zarvo" test -x "$dir/zarvo"
    check "empty driver file beside it" test -f "$dir/ZLPortIO.sys" -a ! -s "$dir/ZLPortIO.sys"
    for size in "${sizes[@]}"; do
        check "$hicolor/${size}x$size/apps/zarvo.png is ${size}x$size" \
            test "$(png_size "$hicolor/${size}x$size/apps/zarvo.png")" = "${size}x$size"
    done
    check "no settings file is installed" test ! -e "$dir/zarvo.ini"
    check "desktop entry $desktop" test -f "$desktop"
    [[ -f $desktop ]] || return
    local report
    report=$(desktop-file-validate "$desktop" 2>&1) || fail "desktop-file-validate: $report"
    [[ -z $report ]] || fail "desktop-file-validate has remarks: $report"
    check "Name=ZARVO" test "$(entry_value "$desktop" Name)" = ZARVO
    check "Comment is the description" test "$(entry_value "$desktop" Comment)" = "Keys a transmitter's PTT line in the station's transmit periods"
    check "Exec= names the installed executable" \
        test "$(exec_program "$(entry_value "$desktop" Exec)")" = "$dir/zarvo"
    check "Path= is the program's folder" test "$(entry_value "$desktop" Path)" = "$dir"
    check "Icon=zarvo" test "$(entry_value "$desktop" Icon)" = zarvo
    check "Terminal=false" test "$(entry_value "$desktop" Terminal)" = false
    check "Categories has HamRadio" grep -q '^Categories=.*HamRadio;' "$desktop"
    check "the zarvo command $prefix/bin/zarvo" test -x "$prefix/bin/zarvo"
    check "the manual page is compressed" gzip -t "$prefix/share/man/man1/zarvo.1.gz"
    report=$(appstreamcli validate --no-net "$prefix/share/metainfo/example.ublo.zarvo.metainfo.xml" 2>&1) ||
        fail "appstreamcli validate: $report"
}

# The files below `folder`, sorted.
files_below() {
    find "$1" -type f | sort
}

# Waits up to `seconds` for a command to succeed.
wait_for() {
    local seconds=$1; shift
    local end=$((SECONDS + seconds))
    until "$@"; do
        ((SECONDS < end)) || return 1
        sleep 0.2
    done
}

case $mode in
prefix)
    need desktop-file-validate appstreamcli
    prefix=$tmp/prefix
    cmake --install "$build" --prefix "$prefix" >"$tmp/install.log" 2>&1 ||
        { cat "$tmp/install.log"; fail "cmake --install --prefix"; finish; }
    check_layout "$prefix" "$prefix/opt/zarvo"
    check "the install manifest lists exactly the installed files" \
        test "$(sort "$build/install_manifest.txt")" = "$(expected_files "$prefix" "$prefix/opt/zarvo")"
    check "nothing else is installed (no Debian package files, no udev rule)" \
        test "$(files_below "$prefix")" = "$(expected_files "$prefix" "$prefix/opt/zarvo")"
    check "the install says how to install the udev rule by hand" \
        grep -qF "sudo cp '$source/packaging/60-zarvo-cm108.rules' /etc/udev/rules.d/" "$tmp/install.log"

    # A package is staged with DESTDIR: the files move, the named paths stay.
    DESTDIR=$tmp/stage cmake --install "$build" --prefix /usr >"$tmp/stage.log" 2>&1 ||
        { cat "$tmp/stage.log"; fail "cmake --install with DESTDIR"; finish; }
    staged=$tmp/stage/usr/share/applications/zarvo.desktop
    check "staged executable" test -x "$tmp/stage/usr/opt/zarvo/zarvo"
    check "staged entry runs /usr/opt/zarvo/zarvo" \
        test "$(exec_program "$(entry_value "$staged" Exec)")" = /usr/opt/zarvo/zarvo
    check "staged entry starts in /usr/opt/zarvo" test "$(entry_value "$staged" Path)" = /usr/opt/zarvo
    check "staged command changes to /usr/opt/zarvo" \
        grep -qx "cd -- '/usr/opt/zarvo' || exit 1" "$tmp/stage/usr/bin/zarvo"
    check "below /usr the udev rule is installed where udev reads packaged rules" \
        cmp -s "$tmp/stage/usr/lib/udev/rules.d/60-zarvo-cm108.rules" "$source/packaging/60-zarvo-cm108.rules"
    check "... and is in the install manifest (which names the paths without DESTDIR)" \
        grep -qx /usr/lib/udev/rules.d/60-zarvo-cm108.rules "$build/install_manifest.txt"
    finish
    ;;
home)
    need desktop-file-validate appstreamcli make Xvfb openbox xdotool xprop
    home=$tmp/home
    prefix=$home/.local
    record=$prefix/share/zarvo/installed-files.txt
    # -o build: the tree is built already; install from it as it is.
    HOME=$home make -s -C "$source" -o build install BUILD="$build" \
        >"$tmp/install.log" 2>&1 || { cat "$tmp/install.log"; fail "make install"; finish; }
    dir=$prefix/opt/zarvo
    desktop=$prefix/share/applications/zarvo.desktop
    check_layout "$prefix" "$dir"
    check "make install records exactly the installed files in the prefix" \
        test "$(sort "$record")" = "$(expected_files "$prefix" "$dir")"

    # The command, given in another folder, runs the program in its own
    # folder; --help needs no display and writes nothing.
    mkdir -p "$tmp/elsewhere"
    help=$(cd "$tmp/elsewhere" && env -u DISPLAY -u WAYLAND_DISPLAY -u QT_QPA_PLATFORM HOME="$home" \
        "$prefix/bin/zarvo" --help 2>&1)
    check "zarvo --help exits 0" test $? -eq 0
    check "... names the settings file beside the executable: $help" \
        grep -qxF "Settings file: $dir/zarvo.ini" <<<"$help"
    check "... and looks for the driver file in the program folder: $help" \
        grep -qxF "Driver file: $dir/ZLPortIO.sys" <<<"$help"
    check "... and writes no settings file" test ! -e "$dir/zarvo.ini"

    # No display at all: one line that says how to run on a virtual display.
    env -u DISPLAY -u WAYLAND_DISPLAY -u QT_QPA_PLATFORM "$dir/zarvo" >"$tmp/out" 2>"$tmp/err"
    status=$?
    check "without a display the program exits 1 (got $status)" test "$status" -eq 1
    check "... saying so in one line with xvfb-run" \
        test "$(wc -l <"$tmp/err")" -eq 1 -a "$(grep -c 'xvfb-run' "$tmp/err")" -eq 1
    check "... and writing no settings file" test ! -e "$dir/zarvo.ini"

    # A display with a window manager, as on a desktop.
    "$source/scripts/virtual-display" >"$tmp/display" 2>"$tmp/display.log" &
    display_pid=$!
    pids+=("$display_pid")
    display_up() { grep -q . "$tmp/display" || ! kill -0 "$display_pid" 2>/dev/null; }
    wait_for 60 display_up && grep -q . "$tmp/display" ||
        { cat "$tmp/display.log"; fail "no virtual display"; finish; }
    DISPLAY=$(head -n 1 "$tmp/display")
    export DISPLAY
    unset WAYLAND_DISPLAY QT_QPA_PLATFORM

    # Started the way the desktop starts it: in Path=, running Exec=.
    path=$(entry_value "$desktop" Path)
    program=$(exec_program "$(entry_value "$desktop" Exec)")
    (cd "$path" && HOME=$home exec "$program") >"$tmp/zarvo.log" 2>&1 &
    zarvo=$!
    pids+=("$zarvo")
    find_window() {
        window=$(xdotool search --onlyvisible --pid "$zarvo" --name '^ZARVO$' 2>/dev/null | head -n 1)
        [[ -n $window ]]
    }
    wait_for 20 find_window ||
        { cat "$tmp/zarvo.log"; fail "the installed program showed no window"; finish; }
    check "first start writes the settings beside the executable" \
        grep -qx 'Left=197' "$dir/zarvo.ini"
    check "the window carries the program icon at 32 x 32" \
        sh -c "xprop -id $window _NET_WM_ICON | grep -q 'Icon (32 x 32)'"

    # Moved and closed through the window manager: the close steps save the
    # new position.
    xdotool windowmove --sync "$window" 300 200
    xdotool windowactivate --sync "$window" key --clearmodifiers alt+F4
    if wait_for 20 sh -c "! kill -0 $zarvo 2>/dev/null"; then
        wait "$zarvo"
        status=$?
        check "the program ends with 0 when its window is closed (got $status)" test "$status" -eq 0
    else
        fail "the program did not end when its window was closed"
    fi
    # The window manager's frame shifts the saved corner by a few pixels.
    near() { awk -F= -v key="$1" -v want="$2" '$1 == key { d = $2 - want; found = d * d <= 900 } END { exit !found }' "$dir/zarvo.ini"; }
    check "closing saved the moved window's position (300, 200)" near Left 300
    check "... its top" near Top 200
    cp "$dir/zarvo.ini" "$tmp/settings-before"

    # A second install, into another prefix, from the same build.
    other=$tmp/other
    HOME=$home make -s -C "$source" -o build install BUILD="$build" PREFIX="$other" \
        >"$tmp/install-other.log" 2>&1 || { cat "$tmp/install-other.log"; fail "make install PREFIX=$other"; }
    other_files=$(files_below "$other")

    # A file removed by hand does not stop the uninstall.
    rm -f "$prefix/share/icons/hicolor/48x48/apps/zarvo.png"
    HOME=$home make -s -C "$source" uninstall BUILD="$build" \
        >"$tmp/uninstall.log" 2>&1 || { cat "$tmp/uninstall.log"; fail "make uninstall"; }
    # The user's own files stay: the settings, and the keying log (on this
    # machine without a parallel port it holds LPT1's "not set up").
    remaining=$(find "$prefix" -type f ! -path "$prefix/state/zarvo/keying.log")
    check "only the user's files are left (found: $remaining)" test "$remaining" = "$dir/zarvo.ini"
    check "the settings file is as the program left it" cmp -s "$dir/zarvo.ini" "$tmp/settings-before"
    check "the install record is gone" test ! -e "$record"
    check "the install into the other prefix is untouched" test "$(files_below "$other")" = "$other_files"

    HOME=$home make -s -C "$source" uninstall BUILD="$build" PREFIX="$other" \
        >"$tmp/uninstall-other.log" 2>&1 || { cat "$tmp/uninstall-other.log"; fail "make uninstall PREFIX=$other"; }
    check "make uninstall PREFIX=$other removes that install" test -z "$(files_below "$other")"
    HOME=$home make -s -C "$source" uninstall BUILD="$build" PREFIX="$other" >"$tmp/again.log" 2>&1
    status=$?
    check "a second make uninstall fails (got $status)" test "$status" -ne 0
    check "... saying that nothing was installed there" grep -q 'nothing was installed' "$tmp/again.log"
    finish
    ;;
*)
    echo "usage: $0 prefix|home <build> <source>"
    exit 2
    ;;
esac
