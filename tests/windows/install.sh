#!/usr/bin/env bash
# SPDX-License-Identifier: GPL-3.0-or-later
# Install.WindowsInstaller: in a Wine prefix of its own, the installer
# installs silently (/S) below Program Files with ZLPortIO.sys beside the
# executable, the licences of what it ships, a Start-menu entry and an entry
# in Windows' list of installed programs (its icon, place and size); the
# program starts from that entry on a
# virtual display, takes its settings from %APPDATA%\ZARVO, never below
# Program Files, and keys COM1 (a pseudo-terminal, as in end_to_end.sh) at
# the period boundaries; the uninstaller (/S) removes the program and the
# entry.
#
#   tests/windows/install.sh <Windows build folder> <source folder> <version>
set -euo pipefail

build=$1
source=$2
version=$3

work=$(mktemp -d)
pids=()
cleanup() {
    [[ -n ${WINEPREFIX:-} ]] && kept_crash
    for pid in "${pids[@]}"; do kill "$pid" 2>/dev/null || true; done
    [[ -n ${WINEPREFIX:-} ]] && /usr/lib/wine/wineserver64 -k 2>/dev/null || true
    rm -rf "$work"
}
trap cleanup EXIT
fail() { echo "Install.WindowsInstaller: $*" >&2; exit 1; }
. "$source/tests/windows/com1.sh"
late_ms=150 # a boundary's change counts when it is at most this late

installer=$build/zarvo-$version-win64-setup.exe
[[ -f $installer ]] || fail "no $installer (make windows)"

export WINEPREFIX=$work/prefix
wine_run() { "$source/scripts/wine-run" "$@"; }
wine_run cmd.exe /c exit >/dev/null 2>&1 || true

coproc display { "$source/scripts/virtual-display"; }
pids+=($display_PID)
read -r -u "${display[0]}" DISPLAY || fail "no virtual display"
export DISPLAY

drive_c=$WINEPREFIX/drive_c
folder="$drive_c/Program Files/ZARVO"
entry="$drive_c/ProgramData/Microsoft/Windows/Start Menu/Programs/ZARVO.lnk"

wine_run "$installer" /S
timeout 120 /usr/lib/wine/wineserver64 --wait || fail "the installer did not end"

for file in zarvo.exe ZLPortIO.sys Qt6Core.dll platforms/qwindows.dll uninstall.exe LICENSE.txt \
    THIRD-PARTY-NOTICES.txt licences/Qt.txt licences/LGPL-3.txt licences/MinGW-GCC-runtime.txt licences/MinGW-w64.txt; do
    [[ -f $folder/$file ]] || fail "the installer did not install $file"
done
[[ -f $entry ]] || fail "the installer made no Start-menu entry"
# The entry of Windows' list of installed programs, with its icon, place and size.
uninstall_entry=$(wine_run reg.exe query 'HKLM\Software\Microsoft\Windows\CurrentVersion\Uninstall\ZARVO' 2>/dev/null | tr -d '\r')
for value in DisplayName DisplayVersion DisplayIcon InstallLocation EstimatedSize UninstallString; do
    grep -q "^ *$value " <<<"$uninstall_entry" || fail "the uninstall entry has no $value: $uninstall_entry"
done
grep -qi '^ *DisplayIcon .*\\ZARVO\\zarvo.exe$' <<<"$uninstall_entry" || fail "the uninstall entry's icon is not zarvo.exe: $uninstall_entry"
grep -q '^ *EstimatedSize *REG_DWORD *0x0*[1-9a-f]' <<<"$uninstall_entry" || fail "the uninstall entry gives no size: $uninstall_entry"

catch_crashes
com1_on_pty
appdata=$(wine_run cmd.exe /c echo %APPDATA% 2>/dev/null | tr -d '\r')
appdata=$(wine_run winepath.exe -u "$appdata" 2>/dev/null | tr -d '\r')
[[ -d $appdata ]] || fail "no %APPDATA% folder in the Wine prefix"
mkdir -p "$appdata/ZARVO"
com1_settings >"$appdata/ZARVO/zarvo.ini"

# Started through the shell from its Start-menu entry, as a user would.
export ZARVO_MODEM_LOG=$work/modem.log ZARVO_MODEM_TIMES=1
LD_PRELOAD=$work/modem_lines.so wine_run start.exe /unix "$entry" >"$work/start.out" 2>&1 &
wait_for_window "the program did not start from its Start-menu entry" "$work/start.out"
key_two_boundaries
[[ ! -e $folder/zarvo.ini ]] || fail "the program wrote its settings below Program Files"
# Closed as a user does; a window just shown may not take the first key.
closed=
for _ in $(seq 10); do
    xdotool windowactivate --sync "$window" key --clearmodifiers alt+F4 >/dev/null 2>&1 || true
    for _ in $(seq 20); do
        xdotool search --onlyvisible --name '^ZARVO$' >/dev/null 2>&1 || { closed=1; break 2; }
        sleep 0.1
    done
done
[[ -n $closed ]] || fail "the program's window did not close with Alt+F4"
timeout 60 /usr/lib/wine/wineserver64 --wait || { check_no_crash "the program"; fail "the program did not end after its window closed"; }
check_no_crash "the program"
check_rts_at_boundaries "$work/modem.log" "$late_ms"

# The uninstaller runs a copy of itself from the temporary folder and
# returns at once: its work is done when the folder is gone.
wine_run "$folder/uninstall.exe" /S
for _ in $(seq 300); do
    [[ -e $folder ]] || break
    sleep 0.1
done
timeout 60 /usr/lib/wine/wineserver64 --wait || true
[[ ! -e $folder ]] || fail "the uninstaller left $(cd "$folder" && find . | tr '\n' ' ')"
[[ ! -e $entry ]] || fail "the uninstaller left the Start-menu entry"
echo "Install.WindowsInstaller: installed, started from the Start menu, keyed COM1 at the period boundaries, uninstalled"
