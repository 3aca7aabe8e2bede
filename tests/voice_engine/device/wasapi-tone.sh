#!/bin/bash
# WASAPI under Wine against a private PulseAudio server (see wine-pulse.sh):
# a 16 kHz null sink "wasapiOut" whose monitor the script records while the
# Windows program (WasapiToneCheck) plays a 440 Hz tone into the speaker of
# that name; the tone must arrive. Timing under Wine is loose: only the
# tone's presence is checked.
#   wasapi-tone.sh EMULATOR... -- PROGRAM.exe
set -u
here=$(cd "$(dirname "$0")" && pwd)
emulator=()
while [ "$#" -gt 0 ] && [ "$1" != "--" ]; do emulator+=("$1"); shift; done
shift
program=$1
. "$here/wine-pulse.sh"

start_server wasapiOut
record wasapiOut.monitor "$dir/heard.raw"
"${emulator[@]}" "$program" wasapiOut 3
rc=$?
stop_recorders
[ "$rc" -eq 0 ] || { echo "the program failed ($rc)"; exit 1; }
tone_share "$dir/heard.raw" 440 0 0.15
