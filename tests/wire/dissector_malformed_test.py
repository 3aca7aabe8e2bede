#!/usr/bin/env python3
"""The Wireshark dissector on malformed captures that this test makes.

  dissector_malformed_test.py LUA_SCRIPT DIR

Each case is a capture of three datagrams on a pair port: a valid pair, the
malformed one, a valid pair (the case names which of them must still read
as pairs). tshark with the dissector over each must give: no Lua error and
no fault of the dissector, every pair listed as a pair with both its
frames, the damage marked as the case expects, and the stream summary.
Without tshark the test skips (exit code 77).
"""
import os
import re
import shutil
import struct
import subprocess
import sys

SKIP = 77
PORTS = (5004, 5006)

failures = []


def check(condition, message):
    print(("ok    " if condition else "FAIL  ") + message)
    if not condition:
        failures.append(message)


def rtp_header(seq, byte0=0x90, pt=103, ssrc=7):
    return bytes([
        byte0, pt,                      # V=2, X (pair word follows), no CSRC; payload type 103
        seq >> 8, seq & 0xFF,           # sequence number
    ]) + struct.pack(">I", 480 * seq) + struct.pack(">I", ssrc)  # timestamp (16 kHz), SSRC


def pair(seq, first, second, level=300):
    return (rtp_header(seq) +
            struct.pack(">HH", len(first), level) +  # pair word: first-frame length, pair level
            first + second)                          # the two frames


# Opus frames: code 0 (one frame) under TOC 0x78 (config 15, mono), and a
# code 3 packet that claims 2 CBR frames and padding whose length byte
# (0xFC: 252) runs past its end, on which Wireshark's Opus dissector throws.
OPUS_GOOD = bytes([0x78]) + bytes(range(1, 40))
OPUS_BAD = bytes([
    0x7B,   # TOC: config 15, mono, code 3 (arbitrary number of frames)
    0x42,   # frame count byte: CBR, padding, M = 2
    0xFC,   # padding length 252, beyond the packet
])


def udp_in_ethernet(payload, sport=PORTS[0], dport=PORTS[1]):
    udp = struct.pack(">HHHH", sport, dport, 8 + len(payload), 0) + payload
    ip = bytes([
        0x45, 0x00]) + struct.pack(">H", 20 + len(udp)) + bytes([  # IPv4, IHL 5; total length
        0x00, 0x01, 0x40, 0x00,         # id; don't fragment
        0x40, 0x11, 0x00, 0x00,         # TTL 64, UDP; checksum (unchecked)
        127, 0, 0, 1,                   # source
        127, 0, 0, 1,                   # destination
    ]) + udp
    return bytes(12) + b"\x08\x00" + ip   # MAC addresses; IPv4


ETHERNET_IP_UDP = 14 + 20 + 8


def pcap(records, cut_file_at=None):
    """A pcap file (Ethernet) of (frame, bytes captured or None) records,
    60 ms apart; cut_file_at ends the file after so many bytes of the last
    record."""
    out = struct.pack("<IHHiIII", 0xA1B2C3D4, 2, 4, 0, 0, 65535, 1)  # magic, 2.4, snaplen, Ethernet
    for i, (frame, captured) in enumerate(records):
        caplen = len(frame) if captured is None else captured
        out += struct.pack("<IIII", 1000 + (i * 60000) // 1000000, (i * 60000) % 1000000, caplen, len(frame))
        out += frame[:caplen]
    if cut_file_at is not None:
        frame, captured = records[-1]
        out = out[:len(out) - (len(frame) if captured is None else captured) + cut_file_at]
    return out


def good(seq):
    return udp_in_ethernet(pair(seq, OPUS_GOOD, OPUS_GOOD))


# name: (middle frame, bytes of it captured, file cut inside it, the middle
# one is a pair, expert text expected on it)
CASES = [
    ("3-byte datagram", udp_in_ethernet(bytes([0x90, 0x67, 0x00])), None, None, False,
     "too short for RTP"),
    # UDP hands an empty payload to no dissector: nothing to mark.
    ("empty datagram", udp_in_ethernet(b""), None, None, False, None),
    ("header and half a pair word", udp_in_ethernet(rtp_header(2) + b"\x00\x28"), None, None, False,
     "Not a pair: 14 bytes"),
    ("pair word: first-frame length 0", udp_in_ethernet(rtp_header(2) + b"\x00\x00\x01\x2C" + OPUS_GOOD),
     None, None, False, "first-frame length 0"),
    ("pair word: first-frame length 200", udp_in_ethernet(rtp_header(2) + b"\x00\xC8\x01\x2C" + OPUS_GOOD),
     None, None, False, "first-frame length 200"),
    ("pair word: no room for a second frame",
     udp_in_ethernet(rtp_header(2) + b"\x00\x28\x01\x2C" + OPUS_GOOD), None, None, False,
     "leaves no second frame"),
    ("plain RTP claiming 15 CSRCs", udp_in_ethernet(rtp_header(2, byte0=0x8F) + b"\x00" * 8), None, None,
     False, "Malformed RTP packet"),
    ("malformed Opus in frame 1", udp_in_ethernet(pair(2, OPUS_BAD, OPUS_GOOD)), None, None, True,
     "Malformed frame 1"),
    ("malformed Opus in frame 2", udp_in_ethernet(pair(2, OPUS_GOOD, OPUS_BAD)), None, None, True,
     "Malformed frame 2"),
    ("record cut inside frame 2", good(2), ETHERNET_IP_UDP + 16 + 40 + 10, None, True,
     "Frame 2 cut short by the capture: 10 of 40 bytes"),
    ("record cut inside frame 1", good(2), ETHERNET_IP_UDP + 16 + 5, None, True,
     "Frame 1 cut short by the capture: 5 of 40 bytes"),
    ("record cut inside the pair word", good(2), ETHERNET_IP_UDP + 14, None, False,
     "the capture holds 14 of its 96 bytes"),
    ("file cut inside the last record", good(2), None, ETHERNET_IP_UDP + 20, None, None),
]


def tshark(capture, *args):
    command = ["tshark", "-n", "-r", capture, "-X", "lua_script:" + LUA,
               "-d", "udp.port==%d,rtvpair" % PORTS[1]] + list(args)
    result = subprocess.run(command, capture_output=True, text=True, timeout=120)
    return result.stdout + result.stderr


def main():
    global LUA
    if len(sys.argv) != 3:
        print(__doc__)
        return 2
    LUA, directory = sys.argv[1], sys.argv[2]
    if shutil.which("tshark") is None:
        print("skipped: tshark is not installed (Debian package tshark)")
        return SKIP
    os.makedirs(directory, exist_ok=True)
    for name, middle, captured, cut, middle_is_pair, expert in CASES:
        records = [(good(0), None), (middle, captured)]
        if cut is None:
            records.append((good(4), None))
        path = os.path.join(directory, re.sub(r"[^a-z0-9]+", "_", name.lower()) + ".pcap")
        with open(path, "wb") as f:
            f.write(pcap(records, cut_file_at=cut))
        summary_output = tshark(path, "-q", "-o", "rtvpair.summary:TRUE")
        # The tree shows a Lua error as expert info; the summary run the errors of the listener.
        everything = tshark(path, "-V") + summary_output
        check("Lua Error" not in everything and "Dissector fault" not in everything,
              "%s: no Lua error, no dissector fault%s" % (name, "" if "Lua Error" not in everything else
                                                          ": " + everything[everything.find("Lua Error"):][:200]))
        fields = tshark(path, "-T", "fields", "-e", "frame.number", "-e", "rtvpair.seq",
                        "-e", "rtvpair.frame.index", "-e", "_ws.expert.message")
        rows = {}
        for line in fields.splitlines():
            parts = line.split("\t")
            if len(parts) == 4 and parts[0].isdigit():
                rows[int(parts[0])] = parts[1:]
        pairs = [1] + ([2] if middle_is_pair else []) + ([3] if cut is None else [])
        for number in pairs:
            row = rows.get(number, ["", "", ""])
            check(row[0] != "" and row[1] == "1,2",
                  "%s: packet %d is listed as a pair with both frames (%r)" % (name, number, row))
        if expert is not None:
            row = rows.get(2, ["", "", ""])
            check(expert in row[2], "%s: packet 2 is marked %r (%r)" % (name, expert, row[2][:200]))
        summary = re.search(r"^rtvpair stream \S+ -> \S+ ssrc 0x00000007 pt 103: packets (\d+),",
                            summary_output, re.M)
        check(summary is not None and int(summary.group(1)) == len(pairs),
              "%s: the summary counts the %d pairs (%s)" % (name, len(pairs),
                                                            summary.group(0) if summary else "no summary"))
    print("%d checks failed" % len(failures) if failures else "all checks passed")
    return 1 if failures else 0


if __name__ == "__main__":
    sys.exit(main())
