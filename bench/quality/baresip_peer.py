"""baresip as the reference peer of the quality benchmark: bs-p20, bs-p20fec
(Opus in-band FEC, the encoder told to expect 10 % loss) and bs-p60, Opus
16 kHz at 15 kbit/s as callbench.py configures it, the receive buffers at
baresip's defaults.

baresip has no player that writes a file in real time, so each end plays
out into its own null sink of a private pulseaudio server, and the sink's
monitor is recorded (parec, 20 ms fragments): the recording's first sample
is timed by when its first fragment came. The sender's microphone is its
aufile source, started by the call; when its audio began is taken from the
relay: the earliest arrival of an RTP packet less its timestamp's distance
from the first one, less one packet time. So baresip's mouth to ear holds
its pulse stream's buffer too (as a softphone's on a sound card would),
where ours plays out into a file.
"""

import os
import shutil
import subprocess
import sys
import threading
import time

HERE = os.path.dirname(os.path.abspath(__file__))
sys.path.insert(0, os.path.join(HERE, os.pardir, "call"))
from callends import start_baresip_pair  # noqa: E402

RATE = 16000
# Opus's RTP clock is 48 kHz whatever it codes (baresip 1.0 names the codec
# opus/16000/1 with opus_samplerate 16000, but steps its timestamps by 960
# per 20 ms).
RTP_CLOCK = 48000


class Unavailable(Exception):
    pass


class PulseServer:
    """A private pulseaudio server with one null sink per baresip end."""

    def __init__(self, folder, sinks):
        self.folder = folder
        self.sinks = sinks
        os.makedirs(folder, exist_ok=True)
        # Blocks copied over the socket, no shared memory: under many streams
        # and a loaded machine pulseaudio 16 aborts on its memfd blocks
        # (pstream.c "non-registered memfd ID", then an assertion).
        with open(os.path.join(folder, "client.conf"), "w") as f:
            f.write("autospawn = no\nenable-shm = no\nenable-memfd = no\n")
        self.env = dict(os.environ, PULSE_SERVER="unix:%s/pulse.sock" % folder,
                        PULSE_CLIENTCONFIG=os.path.join(folder, "client.conf"), PULSE_RUNTIME_PATH=folder,
                        PULSE_STATE_PATH=folder, XDG_RUNTIME_DIR=folder, HOME=folder)
        with open(os.path.join(folder, "daemon.pa"), "w") as f:
            f.write("load-module module-native-protocol-unix auth-anonymous=1 socket=%s/pulse.sock\n" % folder)
            for s in sinks:
                f.write("load-module module-null-sink sink_name=%s rate=%d channels=1\n" % (s, RATE))
        self.server = subprocess.Popen(["pulseaudio", "-n", "--daemonize=no", "--exit-idle-time=-1",
                                        "--use-pid-file=no", "--disable-shm=yes", "--log-target=stderr", "-F",
                                        os.path.join(folder, "daemon.pa")], env=self.env,
                                       stdout=subprocess.DEVNULL, stderr=open(os.path.join(folder, "daemon.log"), "w"))
        for _ in range(250):
            if subprocess.run(["pactl", "info"], env=self.env, capture_output=True).returncode == 0:
                break
            time.sleep(0.02)
        else:
            self.stop()
            raise Unavailable("the private pulseaudio server did not start (%s/daemon.log)" % folder)
        # A null sink's first block after loading lasts 2 s whatever its
        # streams ask for: the calls start after it. Each call's recording
        # (20 ms fragments) connects before its player, and the sink then
        # renders at that latency.
        time.sleep(2.5)

    def alive(self):
        return self.server.poll() is None

    def stop(self):
        self.server.terminate()
        try:
            self.server.wait(timeout=10)
        except subprocess.TimeoutExpired:
            self.server.kill()
            self.server.wait()


class Recording:
    """A sink's monitor recorded to a raw file; `start_unix` is when its
    first sample was played."""

    def __init__(self, server, sink, path):
        self.path = path
        self.start_unix = None
        self.proc = subprocess.Popen(["parec", "--raw", "--format=s16le", "--rate=%d" % RATE, "--channels=1",
                                      "--latency-msec=20", "--device=%s.monitor" % sink],
                                     env=server.env, stdout=subprocess.PIPE, stderr=subprocess.DEVNULL)
        self.thread = threading.Thread(target=self._read)
        self.thread.start()

    def _read(self):
        with open(self.path, "wb") as f:
            while True:
                chunk = os.read(self.proc.stdout.fileno(), 65536)
                if not chunk:
                    break
                if self.start_unix is None:
                    self.start_unix = time.time() - len(chunk) / 2 / RATE
                f.write(chunk)

    def stop(self):
        self.proc.terminate()
        self.proc.wait()
        self.thread.join()


class Peers:
    def __init__(self, opt, work):
        self.opt, self.work = opt, work
        self.server = None
        self.restarts = 0
        self.lock = threading.Lock()

    def pulse(self):
        with self.lock:
            if self.server is not None and not self.server.alive():
                # It died (see its daemon.log): the calls go on with a new one.
                self.restarts += 1
                print("pulseaudio ended; started again (%d)" % self.restarts, flush=True)
                self.server.stop()
                self.server = None
            if self.server is None:
                sinks = ["q%d" % i for i in range(2 * self.opt.jobs)]
                self.server = PulseServer(os.path.join(self.work, "pulse%d" % self.restarts), sinks)
            return self.server

    def call(self, tag, cell, seed, speech, spans, length, block, ptime, fec):
        import quality  # the analysis; imported here, it imports this module
        import relay  # noqa: F401
        server = self.pulse()
        slot = (block - self.opt.port_base) // 20
        # baresip listens for SIP on UDP and TCP at its port and for TLS on
        # the next one.
        sip_a, sip_b, relay_sip_a, relay_sip_b = block, block + 2, block + 4, block + 5
        relay_media_a, relay_media_b = block + 6, block + 8
        ends = [("A", sip_a, speech), ("B", sip_b, speech)]
        sinks = {"A": "q%d" % (2 * slot), "B": "q%d" % (2 * slot + 1)}
        records = {n: Recording(server, sinks[n], os.path.join(self.work, "%s-%s.rec.raw" % (tag, n))) for n in sinks}
        duration = length + 1.0
        relay_proc = quality.run_relay(self.opt, self.work, tag, cell, seed, duration + 6.0, relay_media_a,
                                       relay_media_b, sip=(relay_sip_a, relay_sip_b, sip_a, sip_b),
                                       rtp_clock=RTP_CLOCK)
        time.sleep(0.2)
        rtp = {"A": block + 10, "B": block + 12}
        extra = {n: "module pulse.so\naudio_player pulse,%s\nrtp_ports %d-%d\n" % (sinks[n], rtp[n], rtp[n] + 1)
                 + ("opus_inbandfec yes\nopus_packet_loss 10\n" if fec else "") for n in sinks}
        procs, _ = start_baresip_pair(self.work, tag, ends, ptime, duration, self.opt.baresip_modules,
                                      extra_config=extra, dial="sip:a@127.0.0.1:%d" % relay_sip_b, log=True,
                                      env=server.env)
        for p in procs:
            try:
                p.wait(timeout=duration + 30)
            except subprocess.TimeoutExpired:
                p.kill()
                p.wait()
        time.sleep(0.3)
        for r in records.values():
            r.stop()
        relay_proc.terminate()
        relay_proc.wait()
        wire = quality.read_relay(self.work, tag)
        sent = quality.read_wav(speech)
        out = []
        for sender, receiver in (("A", "B"), ("B", "A")):
            figures = wire["%s->%s" % (sender, receiver)]
            if figures["first_packet_audio_unix"] is None:
                raise RuntimeError("no media %s->%s (see %s-%s/log.txt)" % (sender, receiver, tag, receiver))
            if records[receiver].start_unix is None:
                raise RuntimeError("nothing recorded from %s's sink (see %s/daemon.log)" % (receiver, server.folder))
            mouth = figures["first_packet_audio_unix"] - ptime / 1000.0
            import numpy as np
            received = np.fromfile(records[receiver].path, dtype="<i2").astype(np.float64)
            result = quality.analyse_direction(sent, spans, received, mouth, records[receiver].start_unix,
                                               (self.opt.spike_at, quality.relay.SPIKE_LENGTH) if cell == "spike" else None)
            result.update({"late": None, "concealed": None, "duplicate": None, "counts": {}, "wire": figures,
                           "direction": "%s->%s" % (sender, receiver)})
            out.append(result)
        return out


def peers(opt, work):
    """label -> run(tag, cell, seed, speech, spans, length, port block)."""
    for tool in ("baresip", "pulseaudio", "pactl", "pacat", "parec"):
        if not shutil.which(tool):
            raise Unavailable("%s is not installed" % tool)
    for module in ("opus.so", "aufile.so", "pulse.so"):
        if not os.path.exists(os.path.join(opt.baresip_modules, module)):
            raise Unavailable("no %s in %s" % (module, opt.baresip_modules))
    p = Peers(opt, work)
    peers.instance = p
    return {"bs-p20": lambda *a: p.call(*a, ptime=20, fec=False),
            "bs-p20fec": lambda *a: p.call(*a, ptime=20, fec=True),
            "bs-p60": lambda *a: p.call(*a, ptime=60, fec=False)}


def stop():
    p = getattr(peers, "instance", None)
    if p and p.server:
        p.server.stop()
