#!/usr/bin/env python3
"""Speech quality of a call through an impaired network, ours beside the
reference peer's.

Two call ends on loopback talk through a seeded impairment relay
(relay.py: a clean path, 3/10/20 % random loss, 10 % bursty loss, uniform
jitter of 0-40 and 0-100 ms with reordering, Pareto jitter, one 800 ms
delay spike for 2 s). Both ends send the same espeak-ng speech (9
sentences, about 41 s) at once, in two kinds: as espeak makes it (digital
silence between the sentences) and with a -70 dBFS noise floor added.
For each direction the receiver's recording is compared with the sent
speech, each sentence aligned on its own:

  STOI   short-time objective intelligibility (stoi.py) of all sentences
  delay  mouth to ear: where each sentence starts in the recording against
         where it started in the sent speech, on the ends' wall clocks;
         the median over the sentences
  late / concealed / duplicate  from the receiving voicecall's summary,
         per 1500 frames (45 s) of call

Peers ("--peers"): ours (voicecall of --build-dir), each --variant
LABEL=DIR (another build's voicecall, in the same run), and when baresip
is installed bs-p20, bs-p20fec (Opus in-band FEC), bs-p60 at Opus 16 kHz
15 kbit/s, its buffers at their defaults; its received audio is taken
from its decoder (sndfile module) and timed by the relay (see
README.md). Each cell x kind x peer runs --runs times (default 3), two
directions each: the table gives the median (and range) over them.

A benchmark, not a test: it prints figures and judges none.
"""

import argparse
import concurrent.futures
import json
import os
import re
import shutil
import statistics
import subprocess
import sys
import tempfile
import threading
import time
import wave

import numpy as np

HERE = os.path.dirname(os.path.abspath(__file__))
sys.path.insert(0, HERE)
sys.path.insert(0, os.path.join(HERE, os.pardir, "call"))
import baresip_peer  # noqa: E402
import relay  # noqa: E402
from callends import build_env, espeak_wav, voicecall_args  # noqa: E402
from stoi import stoi  # noqa: E402

RATE = 16000
SENTENCES = [
    "The birch canoe slid on the smooth planks.",
    "Glue the sheet to the dark blue background.",
    "It is easy to tell the depth of a well.",
    "These days a chicken leg is a rare dish.",
    "Rice is often served in round bowls.",
    "The juice of lemons makes fine punch.",
    "The box was thrown beside the parked truck.",
    "The hogs were fed chopped corn and garbage.",
    "Four hours of steady work faced us.",
    "A large size in stockings is hard to sell.",
]
GAP = 1.2        # seconds of digital silence between sentences
LEAD = 1.0       # before the first
TAIL = 2.0       # after the last, so that the last sentence is played out
FLOOR_DBFS = -70.0
KINDS = ["digital", "floor"]
MAX_DELAY = 1.6  # seconds searched for a sentence after where it was sent
PIECE = 0.4      # seconds of speech per piece of the delay trace
PIECE_HOP = 0.2
PIECE_FIT = 0.7  # the least normalised correlation of a piece that counts
BACK_WITHIN_MS = 20.0
FRAMES_PER_CALL = 1500  # counts are given per 1500 frames (45 s of 30 ms)


def read_wav(path):
    with wave.open(path) as w:
        return np.frombuffer(w.readframes(w.getnframes()), dtype="<i2").astype(np.float64)


def write_wav(path, samples):
    with wave.open(path, "w") as w:
        w.setnchannels(1)
        w.setsampwidth(2)
        w.setframerate(RATE)
        w.writeframes(np.clip(np.round(samples), -32768, 32767).astype("<i2").tobytes())


def make_speech(work, seconds, seed):
    """The two kinds of speech file and the sentences' [start, end) in
    samples: as many sentences as fit in `seconds` (at least one)."""
    parts, spans, pos = [np.zeros(int(LEAD * RATE))], [], int(LEAD * RATE)
    for i, text in enumerate(SENTENCES):
        x = read_wav(espeak_wav(text, os.path.join(work, "sentence%d.wav" % i)))
        voiced = np.nonzero(np.abs(x) > 0)[0]
        x = x[voiced[0]:voiced[-1] + 1]
        if spans and (pos + len(x)) / RATE + TAIL > seconds:
            break
        spans.append((pos, pos + len(x)))
        gap = np.zeros(int(GAP * RATE))
        parts += [x, gap]
        pos += len(x) + len(gap)
    speech = np.concatenate(parts[:-1] + [np.zeros(int(TAIL * RATE))])
    files = {"digital": os.path.join(work, "speech-digital.wav"), "floor": os.path.join(work, "speech-floor.wav")}
    write_wav(files["digital"], speech)
    noise = np.random.default_rng(seed).standard_normal(len(speech)) * 32768.0 * 10 ** (FLOOR_DBFS / 20.0)
    write_wav(files["floor"], speech + noise)
    return files, spans, len(speech) / RATE


def read_info(path):
    info = {}
    with open(path) as f:
        for line in f:
            key, _, value = line.rstrip("\n").partition(" ")
            info[key] = value
    return info


ENGINE_LINE = re.compile(r"engine\s+packets (\d+), decoded (\d+), lost frames concealed (\d+), comfort noise (\d+), "
                         r"late (\d+), duplicate (\d+), discarded (\d+)")


def read_summary(path):
    """The receiving engine's counts from voicecall's summary."""
    with open(path) as f:
        m = ENGINE_LINE.search(f.read())
    if not m:
        return {}
    keys = ["packets", "decoded", "concealed", "comfort_noise", "late", "duplicate", "discarded"]
    return dict(zip(keys, map(int, m.groups())))


def find_sentence(sent, received, start, end, offset):
    """Where sent[start:end] lies in `received`, searched from `offset`
    samples (the ends' clock difference) to MAX_DELAY after it: the lag in
    samples and the normalised correlation there."""
    ref = sent[start:end]
    lo = max(0, start + offset)
    hi = min(len(received), end + offset + int(MAX_DELAY * RATE))
    region = received[lo:hi]
    if len(region) < len(ref):
        return None, 0.0
    n = 1 << int(np.ceil(np.log2(len(region) + len(ref))))
    corr = np.fft.irfft(np.fft.rfft(region, n) * np.conj(np.fft.rfft(ref, n)), n)[:len(region) - len(ref) + 1]
    energy = np.concatenate([[0.0], np.cumsum(region ** 2)])
    window = np.sqrt(np.maximum(energy[len(ref):] - energy[:-len(ref)], 1e-9))
    ncc = corr / (window * (np.linalg.norm(ref) + 1e-9))
    best = int(np.argmax(ncc))
    return lo + best - start - offset, float(ncc[best])


def gaps(y, sent):
    """Runs of at least 5 ms of digital zero in the played speech where the
    sent speech has none: the player had nothing (an underflow of its
    device, or a gap the receiver left). Only the noise-floor speech has no
    zeros of its own."""
    z = ((y == 0) & (sent != 0)).astype(np.int8)
    edges = np.diff(np.concatenate([[0], z, [0]]))
    return int(np.sum((np.nonzero(edges == -1)[0] - np.nonzero(edges == 1)[0]) >= RATE // 200))


def delay_trace(sent, spans, received, offset):
    """The mouth-to-ear delay through the call, finer than per sentence:
    (sent at s, delay ms) of each PIECE of speech that was found in the
    recording with a correlation of PIECE_FIT or more."""
    trace = []
    piece, hop = int(PIECE * RATE), int(PIECE_HOP * RATE)
    for start, end in spans:
        for at in range(start, end - piece + 1, hop):
            if np.sqrt(np.mean(sent[at:at + piece] ** 2)) < 100.0:  # hardly speech: nothing to align on
                continue
            lag, fit = find_sentence(sent, received, at, at + piece, offset)
            if lag is not None and fit >= PIECE_FIT:
                trace.append((round(at / RATE, 2), round(1000.0 * lag / RATE, 1)))
    return trace


def spike_recovery(trace, spike_at, spike_length):
    """The delay before the spike (the median of the pieces sent in the 6 s
    before it) and the time from the spike's end (its last delayed datagram
    sent) until every piece heard from then on is at most BACK_WITHIN_MS
    above it (lower is back too: the spike is shed), in ms, on the listener's clock (a piece sent at t is heard at t plus
    its delay); None when it never is, or there is nothing to tell. The
    pieces lie in the sentences, so the figure is the time to the first
    piece heard back (the pause between sentences counts)."""
    before = [d for t, d in trace if spike_at - 6.0 <= t < spike_at]
    end = spike_at + spike_length
    after = [(t + d / 1000.0, d) for t, d in trace if t + d / 1000.0 >= end]
    if not before or not after:
        return None, None
    steady = statistics.median(before)
    back = None
    for i in range(len(after)):
        if all(d - steady <= BACK_WITHIN_MS for _, d in after[i:]):
            back = 1000.0 * (after[i][0] - end)
            break
    return round(steady, 1), (round(back) if back is not None else None)


def last_off_after_spike(trace, spike_at, spike_length, steady):
    """When the last piece heard more than BACK_WITHIN_MS above `steady`
    after the spike's end ended, ms after it (0: none was): the delay came
    back between this and spike_recovery's figure (no speech between them
    shows it)."""
    end = spike_at + spike_length
    off = [t + d / 1000.0 + PIECE for t, d in trace if t + d / 1000.0 + PIECE >= end and d - steady > BACK_WITHIN_MS]
    return round(1000.0 * (max(off) - end)) if off else 0


def analyse_direction(sent, spans, received, sender_start, receiver_start, spike=None):
    """STOI of the direction, the mouth-to-ear delay per sentence (ms), the
    alignment's correlation per sentence and the gaps in the sentences;
    with spike=(at, length) in seconds also the delay trace and how soon
    after the spike the delay was back."""
    offset = int(round((sender_start - receiver_start) * RATE))
    xs, ys, delays, fits = [], [], [], []
    for start, end in spans:
        lag, fit = find_sentence(sent, received, start, end, offset)
        if lag is None:
            # Not played out at all (the call ended early): silence.
            xs.append(sent[start:end])
            ys.append(np.zeros(end - start))
            continue
        at = start + offset + lag
        xs.append(sent[start:end])
        ys.append(received[at:at + end - start])
        delays.append(1000.0 * lag / RATE)
        fits.append(round(fit, 3))
    x, y = np.concatenate(xs), np.concatenate(ys)
    result = {"stoi": stoi(x, y, RATE), "delay_ms": statistics.median(delays) if delays else None,
              "gaps": gaps(y, x), "sentence_stoi": [round(stoi(a, b, RATE), 3) for a, b in zip(xs, ys)],
              "sentence_delays_ms": [round(d, 1) for d in delays], "sentence_fit": fits}
    if spike is not None:
        trace = delay_trace(sent, spans, received, offset)
        result["delay_trace"] = trace
        result["delay_before_spike_ms"], result["back_after_spike_ms"] = spike_recovery(trace, *spike)
        if result["delay_before_spike_ms"] is not None:
            result["off_until_after_spike_ms"] = last_off_after_spike(trace, spike[0], spike[1],
                                                                      result["delay_before_spike_ms"])
    return result


class Ports:
    """Blocks of ports, one per call running at the same time."""

    def __init__(self, base, slots):
        self.free = [base + 20 * i for i in range(slots)]
        self.lock = threading.Lock()

    def take(self):
        with self.lock:
            return self.free.pop()

    def give(self, block):
        with self.lock:
            self.free.append(block)


def read_relay(work, tag):
    with open(os.path.join(work, tag + ".relay.json")) as f:
        return json.load(f)


def run_relay(opt, work, tag, cell, seed, seconds, a_side, b_side, a=None, b=None, sip=None, rtp_clock=0):
    args = [sys.executable, os.path.join(HERE, "relay.py"), "--cell", cell, "--seed", str(seed),
            "--seconds", "%.1f" % seconds, "--spike-at", "%.1f" % opt.spike_at,
            "--a-side", str(a_side), "--b-side", str(b_side), "--report", os.path.join(work, tag + ".relay.json")]
    if a:
        args += ["--a", str(a), "--b", str(b)]
    if sip:
        args += ["--sip"] + [str(p) for p in sip]
    if rtp_clock:
        args += ["--rtp-clock", str(rtp_clock)]
    return subprocess.Popen(args, stdout=subprocess.DEVNULL, stderr=open(os.path.join(work, tag + ".relay.log"), "w"))


def run_voicecall(opt, work, tag, bindir, cell, seed, speech, spans, length, ports):
    """One call of two voicecall ends through the relay: per direction the
    analysis and the receiver's counts."""
    pa, pb, ra, rb = ports, ports + 1, ports + 2, ports + 3
    duration = length + 1.0
    relay_proc = run_relay(opt, work, tag, cell, seed, duration + 4.0, ra, rb, pa, pb, rtp_clock=RATE)
    time.sleep(0.2)  # the relay listens before the ends send
    env = build_env(bindir)
    program = [os.path.join(bindir, "voicecall")]
    procs = []
    for name, local, remote in (("A", pa, ra), ("B", pb, rb)):
        prefix = os.path.join(work, "%s-%s" % (tag, name))
        procs.append(subprocess.Popen(voicecall_args(program, name, local, remote, speech, duration, prefix,
                                                     prefix + ".summary"),
                                      stdout=subprocess.DEVNULL, stderr=open(prefix + ".log", "w"), env=env))
    for p in procs:
        try:
            p.wait(timeout=duration + 30)
        except subprocess.TimeoutExpired:
            p.kill()
            p.wait()
    relay_proc.terminate()
    relay_proc.wait()
    wire = read_relay(work, tag)
    sent = read_wav(speech)
    out = []
    for sender, receiver in (("A", "B"), ("B", "A")):
        si = read_info(os.path.join(work, "%s-%s.info" % (tag, sender)))
        ri = read_info(os.path.join(work, "%s-%s.info" % (tag, receiver)))
        result = analyse_direction(sent, spans, read_wav(ri["played_wav"]), float(si["start_unix"]),
                                   float(ri["start_unix"]),
                                   (opt.spike_at, relay.SPIKE_LENGTH) if cell == "spike" else None)
        counts = read_summary(os.path.join(work, "%s-%s.summary" % (tag, receiver)))
        scale = FRAMES_PER_CALL / (float(ri["seconds"]) / 0.03)
        for key in ("late", "concealed", "duplicate"):
            result[key] = round(counts[key] * scale, 1) if key in counts else None
        result["counts"] = counts
        result["wire"] = wire["%s->%s" % (sender, receiver)]
        # The same delay with the sender's start timed as baresip's is (by
        # the relay, from the RTP timestamps; a pair carries 60 ms): a check
        # that the two ways of timing the mouth agree.
        audio = result["wire"].get("first_packet_audio_unix")
        if audio is not None and result["delay_ms"] is not None:
            result["delay_ms_relay_timed"] = round(
                result["delay_ms"] + 1000.0 * (float(si["start_unix"]) - (audio - 0.060)), 1)
        result["direction"] = "%s->%s" % (sender, receiver)
        out.append(result)
    return out


def spread(values, digits=2):
    values = [v for v in values if v is not None]
    if not values:
        return "-"
    fmt = "%%.%df" % digits
    lo, mid, hi = min(values), statistics.median(values), max(values)
    return (fmt + " (" + fmt + "-" + fmt + ")") % (mid, lo, hi)


def median(values, digits=2):
    values = [v for v in values if v is not None]
    return ("%%.%df" % digits) % statistics.median(values) if values else "-"


CELL_NAMES = {"clean": "clean", "loss3": "3 % random loss", "loss10": "10 % random loss",
              "loss20": "20 % random loss", "bursty10": "10 % bursty loss (Gilbert-Elliott)",
              "jitter40": "jitter 0-40 ms", "jitter100": "jitter 0-100 ms, reordering",
              "pareto": "Pareto jitter", "spike": "one 800 ms spike for 2 s"}


def tables(results, cells, peers, kinds, runs, load=""):
    """The markdown: medians (kinds side by side), then the ranges."""
    def vals(cell, peer, kind, key):
        return [d[key] for d in results.get((cell, peer, kind), [])]

    def pair(cell, peer, key, digits):
        return " / ".join(median(vals(cell, peer, k, key), digits) for k in kinds)

    lines = ["Median over %d runs x 2 directions; %s.%s" % (runs, " / ".join(
        {"digital": "digital silence", "floor": "-70 dBFS noise floor"}[k] for k in kinds), load), ""]
    head = ["network"]
    for p in peers:
        head += ["%s STOI" % p, "%s delay ms" % p]
    lines.append("| " + " | ".join(head) + " |")
    lines.append("|" + "---|" * len(head))
    for c in cells:
        row = [CELL_NAMES[c]]
        for p in peers:
            row += [pair(c, p, "stoi", 2), pair(c, p, "delay_ms", 0)]
        lines.append("| " + " | ".join(row) + " |")
    ours = [p for p in peers if not p.startswith("bs-")]
    if ours:
        lines += ["", "Receiver per 1500 frames, median (%s): late / concealed / duplicate" % " / ".join(kinds), ""]
        head = ["network"] + ["%s late" % p for p in ours] + ["%s concealed" % p for p in ours] + \
            ["%s duplicate" % p for p in ours]
        lines.append("| " + " | ".join(head) + " |")
        lines.append("|" + "---|" * len(head))
        for c in cells:
            row = [CELL_NAMES[c]] + [pair(c, p, key, 0) for key in ("late", "concealed", "duplicate") for p in ours]
            lines.append("| " + " | ".join(row) + " |")
    lines += ["", "Median (min-max) over the runs and directions:", "",
              "| network | peer | speech | STOI | delay ms | late | concealed | gaps >= 5 ms | lost on the wire % |",
              "|---|---|---|---|---|---|---|---|---|"]
    for c in cells:
        for p in peers:
            for k in kinds:
                ds = results.get((c, p, k), [])
                lost = [100.0 * d["wire"]["dropped"] / d["wire"]["received"] for d in ds if d["wire"]["received"]]
                lines.append("| %s | %s | %s | %s | %s | %s | %s | %s | %s |" % (
                    CELL_NAMES[c], p, k, spread(vals(c, p, k, "stoi"), 3), spread(vals(c, p, k, "delay_ms"), 0),
                    spread(vals(c, p, k, "late"), 0), spread(vals(c, p, k, "concealed"), 0),
                    spread([d.get("gaps") for d in ds], 0) if k == "floor" else "-", spread(lost, 1)))
    if "spike" in cells:
        lines += ["", "After the spike: the delay before it (median of the 6 s before), and how soon after its end "
                  "(its last delayed datagram sent) every piece of speech heard was at most %.0f ms above it, ms, per run and direction "
                  "(never: not back within the call):" % BACK_WITHIN_MS, "",
                  "| peer | speech | delay before ms | back in ms | last heard off, ms after the end |",
                  "|---|---|---|---|---|"]
        for p in peers:
            for k in kinds:
                ds = results.get(("spike", p, k), [])
                lines.append("| %s | %s | %s | %s | %s |" % (
                    p, k, " ".join("%.0f" % d["delay_before_spike_ms"] if d.get("delay_before_spike_ms") is not None
                                   else "-" for d in ds),
                    " ".join(str(d["back_after_spike_ms"]) if d.get("back_after_spike_ms") is not None else "never"
                             for d in ds),
                    " ".join(str(d.get("off_until_after_spike_ms", "-")) for d in ds)))
    return "\n".join(lines) + "\n"


def main():
    ap = argparse.ArgumentParser(description=__doc__, formatter_class=argparse.RawDescriptionHelpFormatter)
    ap.add_argument("--build-dir", required=True, help="build folder whose bin/voicecall is 'ours'")
    ap.add_argument("--variant", action="append", default=[], metavar="LABEL=BUILD_DIR",
                    help="another build's voicecall in the same run, as peer LABEL (repeatable)")
    ap.add_argument("--runs", type=int, default=3)
    ap.add_argument("--cells", default=",".join(relay.CELLS), help="comma-separated: " + ",".join(relay.CELLS))
    ap.add_argument("--kinds", default=",".join(KINDS), help="comma-separated: digital,floor")
    ap.add_argument("--peers", default="", help="comma-separated subset of the peers (default all)")
    ap.add_argument("--seconds", type=float, default=60.0,
                    help="at most this much speech per call (default: all 10 sentences)")
    ap.add_argument("--spike-at", type=float, default=15.0, help="seconds into the call of the delay spike")
    ap.add_argument("--jobs", type=int, default=4, help="calls at the same time")
    ap.add_argument("--seed", type=int, default=19)
    # Below the kernel's ephemeral range (32768-60999), where any socket on
    # the machine may hold a port for a while.
    ap.add_argument("--port-base", type=int, default=23000)
    ap.add_argument("--out", required=True, help="folder for quality.md and quality.json")
    ap.add_argument("--keep", help="keep the call files in this folder")
    ap.add_argument("--baresip-modules", default="/usr/lib/baresip/modules")
    opt = ap.parse_args()

    cells = [c for c in opt.cells.split(",") if c]
    for c in cells:
        if c not in relay.CELLS:
            ap.error("unknown cell %r" % c)
    kinds = [k for k in opt.kinds.split(",") if k]
    work = opt.keep or tempfile.mkdtemp(prefix="quality-")
    os.makedirs(work, exist_ok=True)
    os.makedirs(opt.out, exist_ok=True)
    files, spans, length = make_speech(work, opt.seconds, opt.seed)
    print("speech: %d sentences, %.1f s; cells %s; %d runs" % (len(spans), length, ",".join(cells), opt.runs),
          flush=True)

    peers = {"ours": lambda *a: run_voicecall(opt, work, *a[:1], os.path.join(opt.build_dir, "bin"), *a[1:])}
    for v in opt.variant:
        label, _, d = v.partition("=")
        if not label or not d:
            ap.error("--variant LABEL=BUILD_DIR")
        peers[label] = (lambda bindir: lambda *a: run_voicecall(opt, work, *a[:1], bindir, *a[1:]))(
            os.path.join(d, "bin"))
    try:
        for label, fn in baresip_peer.peers(opt, work).items():
            peers[label] = fn
    except baresip_peer.Unavailable as e:
        print("no baresip figures: %s" % e)
    if opt.peers:
        wanted = opt.peers.split(",")
        peers = {k: v for k, v in peers.items() if k in wanted}

    jobs = []
    for r in range(opt.runs):
        for c in cells:
            for k in kinds:
                for p in peers:
                    # The same seed for every peer of a run and cell: the
                    # same network for all.
                    seed = opt.seed * 1000 + r * 100 + relay.CELLS.index(c) * 10 + kinds.index(k)
                    jobs.append((r, c, k, p, seed))
    ports = Ports(opt.port_base, opt.jobs)
    results = {}
    lock = threading.Lock()
    started = time.monotonic()

    def one(job):
        r, c, k, p, seed = job
        block = ports.take()
        tag = "r%d-%s-%s-%s" % (r, c, k, p)
        try:
            ends = peers[p](tag, c, seed, files[k], spans, length, block)
        except Exception as e:  # a call that failed: said, and left out
            print("%s: failed: %s" % (tag, e), flush=True)
            return
        finally:
            ports.give(block)
        with lock:
            results.setdefault((c, p, k), []).extend(ends)
            print("%5.0f s  run %d %-9s %-7s %-9s STOI %s  delay %s ms  late %s  concealed %s  gaps %s" % (
                time.monotonic() - started, r + 1, c, k, p, " ".join("%.3f" % e["stoi"] for e in ends),
                " ".join("%.0f" % e["delay_ms"] if e["delay_ms"] is not None else "-" for e in ends),
                " ".join(str(e["late"]) for e in ends), " ".join(str(e["concealed"]) for e in ends),
                " ".join(str(e["gaps"]) for e in ends)) + (
                "  before %s ms, back in %s ms" % (
                    " ".join("%.0f" % e["delay_before_spike_ms"] if e["delay_before_spike_ms"] is not None else "-"
                             for e in ends),
                    " ".join(str(e["back_after_spike_ms"]) for e in ends)) if c == "spike" else ""), flush=True)

    load_before = os.getloadavg()[0]
    try:
        with concurrent.futures.ThreadPoolExecutor(opt.jobs) as pool:
            list(pool.map(one, jobs))
    finally:
        baresip_peer.stop()

    load = (load_before, os.getloadavg()[0], os.cpu_count())
    text = tables(results, cells, list(peers), kinds, opt.runs,
                  " Machine load %.1f at the start, %.1f at the end (%d CPUs)." % load)
    print()
    print(text)
    with open(os.path.join(opt.out, "quality.md"), "w") as f:
        f.write(text)
    with open(os.path.join(opt.out, "quality.json"), "w") as f:
        json.dump({"load_start_end_cpus": load, "speech_seconds": length, "sentences": len(spans), "runs": opt.runs, "cells": cells,
                   "kinds": kinds, "peers": list(peers), "seed": opt.seed,
                   "results": [{"cell": c, "peer": p, "kind": k, "directions": v}
                               for (c, p, k), v in sorted(results.items())]}, f, indent=1)
    print("written: %s/quality.md, quality.json" % opt.out)
    if not opt.keep:
        shutil.rmtree(work, ignore_errors=True)
    return 0


if __name__ == "__main__":
    sys.exit(main())
