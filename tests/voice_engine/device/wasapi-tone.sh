#!/bin/bash
# WASAPI under Wine against a private PulseAudio server: starts the server
# (a 16 kHz null sink "wasapiOut", a keep-alive stream), records the sink's
# monitor, runs the Windows program (WasapiToneCheck) with PULSE_SERVER
# pointing at the server, and checks that a 440 Hz tone reached the sink.
# Timing under Wine is loose: only the tone's presence is checked.
#   wasapi-tone.sh EMULATOR... -- PROGRAM.exe
set -u
emulator=()
while [ "$#" -gt 0 ] && [ "$1" != "--" ]; do emulator+=("$1"); shift; done
shift
program=$1

dir=$(mktemp -d "${TMPDIR:-/tmp}/rtvoice-wasapi-XXXXXX")
pids=()
cleanup() {
  for p in "${pids[@]}"; do kill -9 "$p" 2>/dev/null; wait "$p" 2>/dev/null; done
  rm -rf "$dir"
}
trap cleanup EXIT INT TERM

export PULSE_SERVER="unix:$dir/pulse.sock" PULSE_RUNTIME_PATH="$dir" PULSE_STATE_PATH="$dir" \
       PULSE_CLIENTCONFIG="$dir/client.conf" XDG_RUNTIME_DIR="$dir" HOME="$dir"
echo "autospawn = no" > "$dir/client.conf"
cat > "$dir/daemon.pa" <<PA
load-module module-native-protocol-unix auth-anonymous=1 socket=$dir/pulse.sock
load-module module-null-sink sink_name=wasapiOut rate=16000 channels=1 sink_properties=device.description=wasapiOut
PA
pulseaudio -n --daemonize=no --exit-idle-time=-1 --use-pid-file=no -F "$dir/daemon.pa" >"$dir/daemon.log" 2>&1 &
pids+=($!)
for i in $(seq 100); do pactl info >/dev/null 2>&1 && break; sleep 0.05; done
pactl info >/dev/null 2>&1 || { echo "pulseaudio did not start"; cat "$dir/daemon.log"; exit 1; }
raw=(--raw --format=s16le --rate=16000 --channels=1)
pacat --playback "${raw[@]}" --latency-msec=200 --device=wasapiOut /dev/zero >/dev/null 2>&1 &
pids+=($!)
pacat --record "${raw[@]}" --latency-msec=50 --device=wasapiOut.monitor "$dir/heard.raw" >/dev/null 2>&1 &
recorder=$!
pids+=($recorder)

"${emulator[@]}" "$program" wasapiOut 3
rc=$?
kill -INT "$recorder"; wait "$recorder" 2>/dev/null
[ "$rc" -eq 0 ] || { echo "the program failed ($rc)"; exit 1; }

python3 - "$dir/heard.raw" <<'PY'
import math, struct, sys
data = open(sys.argv[1], 'rb').read()
x = struct.unpack('<%dh' % (len(data) // 2), data[:len(data) // 2 * 2])
best = 0.0
# The loudest 0.5 s: its share of energy at 440 Hz (Goertzel).
for start in range(0, max(1, len(x) - 8000), 4000):
    w = x[start:start + 8000]
    if not w: break
    energy = sum(v * v for v in w)
    if energy == 0: continue
    k = 2 * math.cos(2 * math.pi * 440 / 16000)
    s1 = s2 = 0.0
    for v in w:
        s1, s2 = v + k * s1 - s2, s1
    tone = (s1 * s1 + s2 * s2 - k * s1 * s2) * 2 / len(w)
    best = max(best, tone / energy)
print("heard %.1f s, best share of the energy at 440 Hz: %.2f" % (len(x) / 16000, best))
sys.exit(0 if best > 0.5 else 1)
PY
