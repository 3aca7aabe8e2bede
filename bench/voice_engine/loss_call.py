#!/usr/bin/env python3
"""Side by side: loss_call (two engines on the fast clock, packets lost in
pairs) of one or more builds, over speech files, loss conditions and seeds,
in one run. Per build and condition: STOI of the received against the sent
speech (when a STOI module is given), the band-energy match, the delay the
match finds, frames concealed and comfort noise per 1000 frames decoded or
concealed; min / median / max over files and seeds.

  loss_call.py --variant NAME=LOSS_CALL_BINARY [--variant ...] --speech A.wav
               [--speech B.wav] [--seeds 5] [--rate 15000] [--pt 103] [--stoi-dir DIR]

DIR holds stoi.py (default: bench/quality, the quality benchmark's, when
it is there; without one, no STOI column). Build an older
engine's loss_call by compiling bench/voice_engine/LossCall.cpp against its
voice_engine_core (only the engine's interface and SpeechMatch.h are used).
"""

import argparse
import os
import statistics
import subprocess
import sys
import tempfile
import wave

CONDITIONS = [("clean", 0, "random"), ("3%", 3, "random"), ("10%", 10, "random"), ("20%", 20, "random"),
              ("10%burst", 10, "burst")]


def read(path):
    import numpy as np
    with wave.open(path) as w:
        return np.frombuffer(w.readframes(w.getnframes()), dtype=np.int16).astype(float)


def aligned(sent, x, reach=480):
    """x shifted (by up to reach samples either way, to the nearest 2) to
    where its waveform correlates best with sent: STOI's frames are 16 ms
    long, so a few milliseconds off lower it by hundredths."""
    import numpy as np
    n = min(len(sent), len(x)) - 2 * reach
    best, where = None, 0
    for off in range(-reach, reach + 1, 2):
        a = sent[reach:reach + n]
        b = x[reach + off:reach + off + n]
        c = float(np.dot(a, b)) / (float(np.linalg.norm(a) * np.linalg.norm(b)) + 1e-9)
        if best is None or c > best:
            best, where = c, off
    y = x[where:] if where >= 0 else np.concatenate([np.zeros(-where), x])
    m = min(len(y), len(sent))
    return sent[:m], y[:m]


def spread(values, fmt="%.3f"):
    v = sorted(values)
    return (fmt + " " + fmt + " " + fmt) % (v[0], statistics.median(v), v[-1])


def main():
    ap = argparse.ArgumentParser()
    ap.add_argument("--variant", action="append", required=True)
    ap.add_argument("--speech", action="append", required=True)
    ap.add_argument("--seeds", type=int, default=5)
    ap.add_argument("--rate", type=int, default=15000)
    ap.add_argument("--pt", type=int, default=103, help="103 Opus, 0 PCMU, 8 PCMA")
    ap.add_argument("--stoi-dir")
    args = ap.parse_args()
    stoi = None
    quality = os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "quality")
    if not args.stoi_dir and os.path.exists(os.path.join(quality, "stoi.py")):
        args.stoi_dir = quality
    if args.stoi_dir:
        sys.path.insert(0, args.stoi_dir)
        from stoi import stoi  # noqa: F811
    variants = [v.split("=", 1) for v in args.variant]
    results = {}
    with tempfile.TemporaryDirectory() as tmp:
        for speech in args.speech:
            sent = read(speech) if stoi else None
            for cname, percent, kind in CONDITIONS:
                seeds = [1] if percent == 0 else range(1, args.seeds + 1)
                for seed in seeds:
                    # Alternate the builds within a cell, so that both see the same machine.
                    for name, binary in variants:
                        rec = os.path.join(tmp, "rec.wav")
                        out = subprocess.run([binary, speech, rec, str(percent), kind, str(seed), str(args.rate),
                                              str(args.pt)],
                                             check=True, capture_output=True, text=True).stdout.split()
                        f = dict(zip(out[::2], out[1::2]))
                        row = results.setdefault((name, cname), {"stoi": [], "match": [], "delay": [],
                                                                 "concealed": [], "cn": []})
                        frames = int(f["decoded"]) + int(f["concealed"]) + int(f["cn"])
                        row["match"].append(float(f["match"]))
                        row["delay"].append(int(f["delay_ms"]))
                        row["concealed"].append(1000.0 * int(f["concealed"]) / frames)
                        row["cn"].append(1000.0 * int(f["cn"]) / frames)
                        if stoi:
                            row["stoi"].append(stoi(*aligned(sent, read(rec)), 16000))
    print("%-10s %-9s %-17s %-17s %-11s %-17s %s" % ("build", "loss", "STOI", "match", "delay ms",
                                                     "concealed /1000", "comfort noise /1000"))
    for cname, _, _ in CONDITIONS:
        for name, _ in variants:
            r = results[(name, cname)]
            print("%-10s %-9s %-17s %-17s %-11s %-17s %s" % (
                name, cname, spread(r["stoi"]) if r["stoi"] else "-", spread(r["match"]),
                spread(r["delay"], "%d"), spread(r["concealed"], "%.0f"), spread(r["cn"], "%.0f")))


if __name__ == "__main__":
    main()
