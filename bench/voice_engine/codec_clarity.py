#!/usr/bin/env python3
"""The codec alone on a clean link: STOI of the quality benchmark's speech
(bench/quality, both kinds: digital silence between the sentences and a
-70 dBFS floor) after codec_clarity's ways of coding it, the sentences cut
and joined as the quality benchmark scores a call, beside each way's bit
rate and encoder CPU per 30 ms frame.

  codec_clarity.py [--build-dir build] [--rate 15000] [--rounds 3]

A benchmark: it prints figures and judges none.
"""

import argparse
import os
import re
import subprocess
import sys
import tempfile

import numpy as np

HERE = os.path.dirname(os.path.abspath(__file__))
sys.path.insert(0, os.path.join(HERE, os.pardir, "quality"))
sys.path.insert(0, os.path.join(HERE, os.pardir, "call"))
import quality  # noqa: E402
from stoi import stoi  # noqa: E402


def codec_delay(sent, decoded):
    """The codec's delay in samples (under 20 ms), from the cross-correlation."""
    n = min(len(sent), len(decoded))
    best, lag = -1.0, 0
    for d in range(0, 320):
        c = float(np.dot(sent[:n - d], decoded[d:n]))
        if c > best:
            best, lag = c, d
    return lag


def main():
    ap = argparse.ArgumentParser(description=__doc__, formatter_class=argparse.RawDescriptionHelpFormatter)
    ap.add_argument("--build-dir", default="build")
    ap.add_argument("--rate", type=int, default=15000)
    ap.add_argument("--rounds", type=int, default=3, help="rounds of the CPU measure")
    opt = ap.parse_args()
    program = os.path.join(opt.build_dir, "bin", "codec_clarity")
    with tempfile.TemporaryDirectory() as work:
        files, spans, _ = quality.make_speech(work, 60.0, 1)
        table = {}
        for kind in quality.KINDS:
            out = os.path.join(work, kind)
            os.makedirs(out)
            text = subprocess.run([program, files[kind], out, str(opt.rate), str(opt.rounds)], check=True,
                                  capture_output=True, text=True).stdout
            sent = quality.read_wav(files[kind])
            for line in text.splitlines()[1:]:
                m = re.match(r"(\S+)\s+(\d+)\s+(.*)", line)
                way = m.group(1)
                y = quality.read_wav(os.path.join(out, way + ".wav"))
                d = codec_delay(sent[16000:80000], y[16000:80000])
                x = np.concatenate([sent[a:b] for a, b in spans])
                z = np.concatenate([np.pad(y, (0, d))[a + d:b + d] for a, b in spans])
                table.setdefault(way, {})[kind] = (stoi(x, z, quality.RATE), int(m.group(2)), m.group(3))
    print("Codec alone at %d bit/s (STOI digital silence / noise floor; bit/s on the wire, all of the"
          " signal; encoder us per 30 ms, min / median / max of %d rounds)\n" % (opt.rate, opt.rounds))
    print("| way | STOI | bit/s | encoder us per 30 ms |")
    print("|---|---|---|---|")
    for way, kinds in table.items():
        dg, fl = kinds["digital"], kinds["floor"]
        print("| %s | %.3f / %.3f | %d / %d | %s |" % (way, dg[0], fl[0], dg[1], fl[1], dg[2]))


if __name__ == "__main__":
    main()
