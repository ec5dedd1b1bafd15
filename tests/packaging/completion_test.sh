#!/usr/bin/env bash
# The bash completion of marvolen-cli, as the build wrote it: the function is run for a few
# command lines and the candidates it offers are compared with the expected ones.
# Usage: completion_test.sh COMPLETION_SCRIPT MARVOLEN_CLI
set -u
script=$1
program=$2
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
# shellcheck disable=SC1090
source "$script" || { echo "cannot load $script"; exit 1; }

failures=0

# Runs the completion for the words of a command line (the last word is the one completed; ""
# for a new word) with $1 as the program word, and prints the sorted candidates, one a line.
candidates() {
  local command=$1
  shift
  COMP_WORDS=("$command" "$@")
  COMP_CWORD=$(( ${#COMP_WORDS[@]} - 1 ))
  COMPREPLY=()
  _marvolen_cli
  printf '%s\n' "${COMPREPLY[@]}" | sed '/^$/d' | LC_ALL=C sort
}

# expect "<description>" "<expected candidates, blank-separated>" COMMAND WORDS...
expect() {
  local what=$1 expected actual
  expected=$(printf '%s\n' $2 | sed '/^$/d' | LC_ALL=C sort)
  shift 2
  actual=$(candidates "$@" 2>"$work/stderr")
  if [ "$actual" != "$expected" ] || [ -s "$work/stderr" ]; then
    echo "FAIL: $what"
    echo "  line:     $*"
    echo "  expected: $(echo $expected)"
    echo "  got:      $(echo $actual)"
    [ -s "$work/stderr" ] && echo "  stderr:   $(cat "$work/stderr")"
    failures=$((failures + 1))
  fi
}

coms="USB COM1 COM2 COM3 COM4 COM5 COM6 COM7 COM8"

# Stand-ins for "marvolen-cli ports --names": one that finds two ports, one that fails noisily.
cat > "$work/finds-ports" <<'STUB'
#!/bin/sh
[ "$1 $2" = "ports --names" ] || exit 2
printf '%s\n' /dev/serial/by-id/usb-FTDI_FT232R_USB_UART_A1B2C3-if00-port0 /dev/ttyUSB0
STUB
cat > "$work/fails" <<'STUB'
#!/bin/sh
echo "marvolen-cli: unknown command 'ports' (see --help)" >&2
exit 2
STUB
chmod +x "$work/finds-ports" "$work/fails"

# Configuration files and others, for the file arguments.
mkdir -p "$work/files/sub"
touch "$work/files/a.kdx" "$work/files/B.KDX" "$work/files/notes.txt"

# Commands and their words.
expect "commands starting with 'se'" "service-alarm set-access-password" "$program" se
expect "commands starting with 'di'" "diff discharge-test" "$program" di
expect "reset's words" "events data counters timers all" "$program" reset ""
expect "charge's words" "start stop status" "$program" charge ""
expect "device-password's words starting with 'r'" "reset" "$program" device-password r
# Options of one command, and values from the command table.
expect "identify's options with --p" "--port --password-stdin" "$program" identify --p
expect "power-on needs an access password" "--access-password-stdin" "$program" power-on --acc
expect "new --series values" "0 1 2" "$program" new --series ""
expect "a number is not completed" "" "$program" monitor --interval ""
# --port: the fixed names, the ports the program finds now, the "--port=VALUE" form.
expect "--port with found ports" "$coms /dev/serial/by-id/usb-FTDI_FT232R_USB_UART_A1B2C3-if00-port0 /dev/ttyUSB0" \
  "$work/finds-ports" download --port ""
expect "--port with found ports, by prefix" "/dev/serial/by-id/usb-FTDI_FT232R_USB_UART_A1B2C3-if00-port0" \
  "$work/finds-ports" download --port /dev/serial/
expect "--port when finding ports fails" "$coms" "$work/fails" events --port ""
expect "--port=COM" "COM1 COM2 COM3 COM4 COM5 COM6 COM7 COM8" "$program" clock --port = COM
# File arguments: configuration files (and folders) for .kdx arguments, any file for --csv.
expect ".kdx arguments" "$work/files/a.kdx $work/files/B.KDX $work/files/sub" "$program" show "$work/files/"
expect "diff's second file" "$work/files/a.kdx" "$program" diff "$work/files/a.kdx" "$work/files/a"
expect "--csv takes any file" "$work/files/a.kdx $work/files/B.KDX $work/files/notes.txt $work/files/sub" \
  "$program" events --csv "$work/files/"
expect "an unknown command completes nothing" "" "$program" frobnicate ""

# The real program offers the ports it finds on this machine: each candidate beyond the fixed
# names is one line of its "ports --names" (none when the command is not there).
found=$("$program" ports --names 2>/dev/null) || found=
expect "--port with this machine's ports" "$coms $found" "$program" identify --port ""

[ "$failures" -eq 0 ] && echo "all completion cases pass"
exit $(( failures > 0 ))
