#!/usr/bin/env python3
"""Writes the seeds of fuzz_wireaudio_capture under fuzz/corpus/ from a real
capture of a call: the one that the test wire.capture makes
(build/tests/wire/call/call.pcap; two voicecall ends on loopback, one with
loss and reordering, one with voice activity detection). Each seed is the
pcap header and a run of records small enough for the fuzz step's 4096-byte
inputs; the first run also as pcapng (editcap), and one run with a packet
moved an hour on (capture time and RTP timestamp together).

  fuzz/capture_seeds.py CALL.pcap
"""
import os
import struct
import subprocess
import sys

HERE = os.path.dirname(os.path.abspath(__file__))
TARGET = "fuzz_wireaudio_capture"
MAX_SEED = 4096


def records(path):
    with open(path, "rb") as f:
        data = f.read()
    endian = "<" if data[:4] in (b"\xd4\xc3\xb2\xa1", b"\x4d\x3c\xb2\xa1") else ">"
    out, at = [], 24
    while at + 16 <= len(data):
        caplen = struct.unpack(endian + "I", data[at + 8:at + 12])[0]
        out.append(bytearray(data[at:at + 16 + caplen]))
        at += 16 + caplen
    return data[:24], endian, out


def run(header, recs, start, limit=MAX_SEED):
    seed, n = bytearray(header), start
    while n < len(recs) and len(seed) + len(recs[n]) <= limit:
        seed += recs[n]
        n += 1
    return seed, n - start


def write(name, data):
    folder = os.path.join(HERE, "corpus", TARGET)
    os.makedirs(folder, exist_ok=True)
    with open(os.path.join(folder, name), "wb") as f:
        f.write(data)
    print("%s: %d bytes" % (name, len(data)))


def main():
    if len(sys.argv) != 2:
        print(__doc__)
        return 2
    header, endian, recs = records(sys.argv[1])
    # Ethernet (tcpdump on lo): the RTP timestamp is 16 + 14 + 20 + 8 + 4 bytes in.
    for name, start in (("call_start", 0), ("call_middle", len(recs) // 2), ("call_end", max(0, len(recs) - 30))):
        seed, _ = run(header, recs, start)
        write(name + ".pcap", seed)
    seed, count = run(header, recs, len(recs) // 3)
    moved = bytearray(seed)
    at = 24
    for k in range(count):
        caplen = struct.unpack(endian + "I", moved[at + 8:at + 12])[0]
        if k == count // 2:
            moved[at:at + 4] = struct.pack(endian + "I", struct.unpack(endian + "I", moved[at:at + 4])[0] + 3600)
            ts = at + 16 + 14 + 20 + 8 + 4
            value = (int.from_bytes(moved[ts:ts + 4], "big") + 3600 * 16000) % (1 << 32)
            moved[ts:ts + 4] = value.to_bytes(4, "big")
        at += 16 + caplen
    write("call_packet_an_hour_on.pcap", moved)
    # pcapng blocks take more room than pcap records.
    first, _ = run(header, recs, 0, MAX_SEED * 3 // 4)
    ng = subprocess.run(["editcap", "-F", "pcapng", "-", "-"], input=bytes(first), capture_output=True)
    if ng.returncode != 0 or len(ng.stdout) > MAX_SEED:
        print("no pcapng seed (editcap, Debian package wireshark-common): %s" % ng.stderr.decode()[:200])
        return 1
    write("call_start.pcapng", ng.stdout)
    return 0


if __name__ == "__main__":
    sys.exit(main())
