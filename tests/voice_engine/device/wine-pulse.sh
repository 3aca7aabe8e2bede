# Sourced by the Wine device tests: a private PulseAudio server in a fresh
# folder ($dir) with 16 kHz mono null sinks, keep-alive streams, monitor
# recorders and a check for a tone in a recording. Everything started here
# is stopped by process id, and the folder removed, on every exit.

dir=$(mktemp -d "${TMPDIR:-/tmp}/rtvoice-wine-pulse-XXXXXX")
pids=()
cleanup() {
  for p in "${pids[@]}"; do kill -9 "$p" 2>/dev/null; wait "$p" 2>/dev/null; done
  rm -rf "$dir"
}
trap cleanup EXIT INT TERM

export PULSE_SERVER="unix:$dir/pulse.sock" PULSE_RUNTIME_PATH="$dir" PULSE_STATE_PATH="$dir" \
       PULSE_CLIENTCONFIG="$dir/client.conf" XDG_RUNTIME_DIR="$dir" HOME="$dir"
raw=(--raw --format=s16le --rate=16000 --channels=1)

# start_server SINK...: the server with these sinks (description = name);
# the first is the default sink, the default source is the first sink's
# monitor unless DEFAULT_SOURCE names another.
start_server() {
  echo "autospawn = no" > "$dir/client.conf"
  {
    echo "load-module module-native-protocol-unix auth-anonymous=1 socket=$dir/pulse.sock"
    for s in "$@"; do
      echo "load-module module-null-sink sink_name=$s rate=16000 channels=1 sink_properties=device.description=$s"
    done
    echo "set-default-sink $1"
    echo "set-default-source ${DEFAULT_SOURCE:-$1.monitor}"
  } > "$dir/daemon.pa"
  pulseaudio -n --daemonize=no --exit-idle-time=-1 --use-pid-file=no -F "$dir/daemon.pa" >"$dir/daemon.log" 2>&1 &
  pids+=($!)
  for i in $(seq 200); do pactl info >/dev/null 2>&1 && break; sleep 0.05; done
  pactl info >/dev/null 2>&1 || { echo "pulseaudio did not start"; cat "$dir/daemon.log"; exit 1; }
  for s in "$@"; do keep_alive "$s"; done
}

# keep_alive SINK: an idle null sink runs in 2 s blocks; a quiet stream keeps
# it in short ones.
keep_alive() {
  pacat --playback "${raw[@]}" --latency-msec=200 --device="$1" /dev/zero >/dev/null 2>&1 &
  pids+=($!)
}

# record SOURCE FILE: records until stop_recorders.
recorders=()
record() {
  pacat --record "${raw[@]}" --latency-msec=50 --device="$1" "$2" >/dev/null 2>&1 &
  pids+=($!)
  recorders+=($!)
}
stop_recorders() {
  for p in "${recorders[@]}"; do kill -INT "$p" 2>/dev/null; wait "$p" 2>/dev/null; done
  recorders=()
}

# tone_share FILE HZ [SKIP [SHARE]]: prints the largest share of the energy
# at HZ over the recording's 0.1 s windows after the first SKIP seconds (0
# for silence); exit 0 when it is above SHARE (default 0.5), that is the
# tone is there. Only presence: Wine's timing is loose, and on a loaded
# machine its streams run dry now and then; a short window still finds a
# whole piece of tone between two gaps (the test tones have whole cycles in
# 0.1 s).
tone_share() {
  python3 - "$1" "$2" "${3:-0}" "${4:-0.5}" <<'PY'
import math, struct, sys
data = open(sys.argv[1], 'rb').read()
hz = float(sys.argv[2])
share = float(sys.argv[4])
data = data[int(float(sys.argv[3]) * 16000) * 2:]
x = struct.unpack('<%dh' % (len(data) // 2), data[:len(data) // 2 * 2])
best = 0.0
k = 2 * math.cos(2 * math.pi * hz / 16000)
for start in range(0, max(1, len(x) - 1600), 800):
    w = x[start:start + 1600]
    if not w: break
    energy = sum(v * v for v in w)
    if energy == 0: continue
    s1 = s2 = 0.0
    for v in w:
        s1, s2 = v + k * s1 - s2, s1
    tone = (s1 * s1 + s2 * s2 - k * s1 * s2) * 2 / len(w)
    best = max(best, tone / energy)
print("%s: %.1f s, best share of the energy at %g Hz: %.2f" % (sys.argv[1].rsplit('/', 1)[-1], len(x) / 16000, hz, best))
sys.exit(0 if best > share else 1)
PY
}

# tone_file FILE HZ SECONDS: a tone at a quarter of full scale (whole Hz,
# so that one second repeats seamlessly).
tone_file() {
  python3 -c "
import math, struct, sys
second = struct.pack('<16000h', *[int(8000 * math.sin(2 * math.pi * int(sys.argv[2]) * i / 16000)) for i in range(16000)])
open(sys.argv[1], 'wb').write(second * int(sys.argv[3]))
" "$1" "$2" "$3"
}
