#!/usr/bin/env python3
"""STOI of loss_bench's decoded signals against the sent speech: min /
median / max over the seeds per bit rate, FEC setting, loss and decoding.

  loss_stoi.py STOI_DIR OUTDIR    (STOI_DIR holds stoi.py, OUTDIR loss_bench's WAVs)
"""
import glob
import os
import re
import sys
from collections import defaultdict


sys.path.insert(0, sys.argv[1])
sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from stoi import stoi  # noqa: E402
from loss_call import aligned, read  # noqa: E402  (the same reading and alignment)


out = sys.argv[2]
sent = read(os.path.join(out, "sent.wav"))
cells = defaultdict(list)
for path in glob.glob(os.path.join(out, "*-*-*-*-*.wav")):
    m = re.match(r"(\d+)-fec(\d+)-([^-]+)-(plc|fec)-(\d+)\.wav", os.path.basename(path))
    if not m:
        continue
    cells[m.group(1, 2, 3, 4)].append(stoi(*aligned(sent, read(path)), 16000))
order = {"0%": 0, "3%": 1, "10%": 2, "20%": 3, "10%burst": 4}
print("%-6s %-4s %-9s %-4s %s" % ("kbit/s", "fec", "loss", "mode", "STOI min / median / max"))
for key in sorted(cells, key=lambda k: (int(k[0]), int(k[1]), order.get(k[2], 9), k[3])):
    v = sorted(cells[key])
    print("%-6s %-4s %-9s %-4s %.3f %.3f %.3f  (%d)" % (key + (v[0], v[len(v) // 2], v[-1], len(v))))
