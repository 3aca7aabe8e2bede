#!/bin/bash
# WASAPI under Wine against a private PulseAudio server (see wine-pulse.sh).
#   wasapi-devices.sh MODE EMULATOR... -- PROGRAM.exe [ARG...]
# MODE
#   default  the library through its exported functions, nothing registered,
#            SetAudioDevices(0, 0) (WasapiDefaultCheck): a tone the script
#            plays into the default source's sink must come back, through
#            the call's loopback, in the default sink's monitor and in no
#            other sink's; after the default source moved to another sink's
#            monitor, that sink's tone and no longer the first.
#   hotplug  a named sink (speaker, and its monitor as microphone) unloaded
#            during a call and loaded again, the default moved to another
#            sink, a new sink loaded (WasapiHotplugCheck, in turns through
#            marker files).
#   list     voicecall.exe --list-devices names the null sinks and their
#            monitors.
#   roundtrip  clicks from a speaker on a sink back through its monitor
#            (WasapiRoundTripCheck): printed delays, checked presence and
#            fault counters.
set -u
here=$(cd "$(dirname "$0")" && pwd)
mode=$1; shift
emulator=()
while [ "$#" -gt 0 ] && [ "$1" != "--" ]; do emulator+=("$1"); shift; done
shift
. "$here/wine-pulse.sh"
windir="Z:${dir//\//\\}"
fail=0
expect() {  # expect WHAT COMMAND...: runs the check, counts a failure
  if "${@:2}"; then echo "ok: $1"; else echo "FAILED: $1"; fail=1; fi
}
no() { ! "$@"; }

# await NAME: waits for the program's NAME.ready (while it runs, at most
# 120 s: Wine on a busy machine is slow).
await() {
  for i in $(seq 2400); do
    [ -e "$dir/$1.ready" ] && return 0
    kill -0 "$program" 2>/dev/null || { echo "the program ended before $1"; return 1; }
    sleep 0.05
  done
  echo "no $1 from the program"; return 1
}

case $mode in
default)
  # The default sink is outA, the default source srcA's monitor; decoy
  # sinks come first, so that the first endpoint of each kind is not the
  # default.
  DEFAULT_SOURCE=srcA.monitor start_server decoy outA srcA srcB
  pactl set-default-sink outA
  # Long enough for a Wine prefix to be made first (up to minutes on CI).
  tone_file "$dir/tone600.raw" 600 300
  tone_file "$dir/tone900.raw" 900 300
  pacat --playback "${raw[@]}" --device=srcA "$dir/tone600.raw" >/dev/null 2>&1 &
  pids+=($!)
  pacat --playback "${raw[@]}" --device=srcB "$dir/tone900.raw" >/dev/null 2>&1 &
  pids+=($!)
  record outA.monitor "$dir/outA.raw"
  record decoy.monitor "$dir/decoy.raw"
  "${emulator[@]}" "$@" 4 "$windir" &
  program=$!
  pids+=($program)
  if await call-running; then
    stop_recorders
    pactl set-default-source srcB.monitor
    record outA.monitor "$dir/outA-after.raw"
    touch "$dir/call-running.done"
  fi
  wait "$program"
  rc=$?
  stop_recorders
  expect "the program passed" [ "$rc" -eq 0 ]
  expect "the default source's tone reached the default sink" tone_share "$dir/outA.raw" 600 0 0.15
  expect "and not another sink" no tone_share "$dir/decoy.raw" 600
  # The first second after the move may still hold the old tone.
  expect "after the default source moved, its tone reached the default sink" tone_share "$dir/outA-after.raw" 900 1 0.15
  expect "and the old one no longer" no tone_share "$dir/outA-after.raw" 600 1
  ;;
hotplug)
  start_server outA outB hot
  record hot.monitor "$dir/hot.raw"
  "${emulator[@]}" "$@" "$windir" &
  program=$!
  pids+=($program)
  if await hot-playing; then
    sleep 2
    stop_recorders
    touch "$dir/hot-playing.done"
  fi
  if await hot-listening; then
    pactl unload-module "$(pactl list short modules | awk '/sink_name=hot /{print $1}')"
    touch "$dir/hot-listening.done"
  fi
  if await hot-gone; then
    pactl load-module module-null-sink sink_name=hot rate=16000 channels=1 \
      sink_properties=device.description=hot >/dev/null
    keep_alive hot
    record hot.monitor "$dir/hot-back.raw"
    touch "$dir/hot-gone.done"
  fi
  if await hot-back; then
    sleep 3
    stop_recorders
    touch "$dir/hot-back.done"
  fi
  if await default-playing; then
    record outA.monitor "$dir/outA.raw"
    sleep 2
    stop_recorders
    pactl set-default-sink outB
    record outB.monitor "$dir/outB.raw"
    record outA.monitor "$dir/outA-after.raw"
    touch "$dir/default-playing.done"
  fi
  if await default-moved; then
    stop_recorders
    pactl load-module module-null-sink sink_name=late rate=16000 channels=1 \
      sink_properties=device.description=late >/dev/null
    touch "$dir/default-moved.done"
  fi
  await late-added && touch "$dir/late-added.done"
  wait "$program"
  rc=$?
  expect "the program passed" [ "$rc" -eq 0 ]
  # Where the tone went is the point: a sink it never reached holds no 440 Hz
  # at all (0.00), while on a loaded machine Wine's stream runs dry now and
  # then and breaks the tone into pieces (a share of 0.3 over 0.5 s windows
  # seen in one CI run).
  expect "the tone reached the named sink" tone_share "$dir/hot.raw" 440 0 0.15
  expect "and again once the sink was back" tone_share "$dir/hot-back.raw" 440 0 0.15
  expect "the default speaker played into the default sink" tone_share "$dir/outA.raw" 440 0 0.15
  expect "after the default moved, into the new default" tone_share "$dir/outB.raw" 440 0 0.15
  expect "and no longer into the old one" no tone_share "$dir/outA-after.raw" 440 1
  ;;
list)
  start_server outA srcA
  out=$("${emulator[@]}" "$@" --list-devices 2>&1)
  rc=$?
  echo "$out"
  expect "voicecall --list-devices passed" [ "$rc" -eq 0 ]
  for name in outA srcA "Monitor of outA" "Monitor of srcA" Default; do
    expect "lists $name" grep -q -- "$name" <<<"$out"
  done
  ;;
roundtrip)
  start_server loop
  "${emulator[@]}" "$@" loop
  expect "the program passed" [ "$?" -eq 0 ]
  ;;
*)
  echo "unknown mode $mode"; exit 2 ;;
esac
exit $fail
