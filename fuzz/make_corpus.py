#!/usr/bin/env python3
"""Writes the seed corpora under fuzz/corpus/<target>/ from the wire-format
cases of the unit tests: the 236-byte pair, SID pairs, the 65535 wrap, the
128/129 limits and the CSRC, extension and padding header forms."""
import os
import struct

HERE = os.path.dirname(os.path.abspath(__file__))


def rtp(seq, ts, payload, byte0=0x80, byte1=0x67, ssrc=0x11111111, extra=b""):
    return struct.pack(">BBHII", byte0, byte1, seq & 0xFFFF, ts & 0xFFFFFFFF, ssrc) + extra + payload


def ramp(n, start):
    return bytes((start + i) & 0xFF for i in range(n))


def pair(seq, ts, first, second, level=0x06BF, byte1=0x67):
    word = struct.pack(">HH", len(first), level)
    return rtp(seq, ts, first + second, byte0=0x90, byte1=byte1, extra=word)


def write(target, name, data):
    folder = os.path.join(HERE, "corpus", target)
    os.makedirs(folder, exist_ok=True)
    with open(os.path.join(folder, name), "wb") as f:
        f.write(data)


packets = {
    "pair236": pair(0x0102, 0xA00, ramp(100, 0), ramp(120, 0x80)),
    "sid_then_speech": pair(0x0103, 0xBE0, ramp(13, 0xD0), ramp(120, 0x80), level=0x0447),
    "two_sids": pair(8, 1480, ramp(13, 0x10), ramp(13, 0x20), level=0),
    "wrap": pair(65535, 4294967000, ramp(60, 0), ramp(62, 0x80), level=0x0BB8, byte1=0xE7),
    "limit128": pair(1, 0, ramp(128, 0), ramp(128, 0)),
    "limit129": pair(1, 0, ramp(129, 0), ramp(20, 0)),
    "csrc2": rtp(1, 160, ramp(8, 0), byte0=0x82, extra=b"\xCC" * 8),
    "rfc_block": rtp(1, 160, ramp(8, 0), byte0=0x90, extra=b"\x00\x00\x00\x02" + ramp(8, 0xA0)),
    "block_wrap": rtp(1, 160, ramp(8, 0), byte0=0x90, extra=b"\x00\x00\x3F\xFF"),
    "padding": rtp(1, 160, ramp(7, 1) + b"\x08", byte0=0xA0),
    "plain172": rtp(0x1234, 0x10000, ramp(160, 0x20), byte1=0xE7),
    "short": b"\x80\x67\x00",
}

# CRTPPacket: 8 argument bytes (CSRC index, tag, room, payload length,
# payload type, edit mask), then the packet.
for i, (name, data) in enumerate(sorted(packets.items())):
    args = struct.pack(">bBHHBB", (i % 17) - 1, 70 + i % 8, 6 + 10 * i, 40 + i, 100 + i, (37 * i) & 0xFF)
    write("fuzz_rtp_packet", name, args + data)

# ReceivePacket: a settings byte (bit 0 pairing), then the packet.
for name, data in sorted(packets.items()):
    write("fuzz_receive_packet", name + "_pairing", b"\x01" + data)
    write("fuzz_receive_packet", name + "_plain", b"\x00" + data)


# SendPacket sequences: records of (what, 16-bit length, bytes).
def record(what, data):
    return struct.pack(">BH", what, len(data)) + data


AUDIO = 5
PAIRING = 0x08
audio1000 = record(AUDIO, struct.pack("<h", 1000))
sequences = {
    "pair236": audio1000 + record(PAIRING, rtp(0x0102, 0xA00, ramp(100, 0)))
    + audio1000 * 3 + record(PAIRING, rtp(0x0103, 0xBE0, ramp(120, 0x80))),
    "sid_then_speech": record(PAIRING, rtp(1, 0, ramp(13, 0))) + audio1000 * 3
    + record(PAIRING, rtp(2, 480, ramp(120, 0x80))),
    "sids_silent": b"".join(record(PAIRING, rtp(i, 480 * i, ramp(13, i))) for i in range(5))
    + record(PAIRING, rtp(6, 2880, ramp(40, 0x50))),
    "oversize": record(PAIRING, rtp(1, 0, ramp(500, 0))) + record(PAIRING, rtp(2, 480, ramp(513, 0)))
    + record(PAIRING, rtp(3, 960, ramp(1013, 0))),
    "singles": audio1000 * 3 + record(0, rtp(1, 0, ramp(160, 0))) + record(0, rtp(2, 160, ramp(13, 0))),
    "gate_init_other": record(PAIRING, rtp(1, 0, ramp(30, 0))) + record(6 | PAIRING, b"\x01")
    + record(4 | PAIRING, rtp(2, 480, ramp(30, 0))) + record(7 | PAIRING, b"")
    + record(6 | PAIRING, b"") + record(PAIRING, rtp(3, 960, ramp(30, 0))) + record(PAIRING, b"\x80\x67"),
}
for name, data in sorted(sequences.items()):
    write("fuzz_send_packets", name, data)


# The voice engine's receive path: records of (16-bit length, packet).
def packets(*ps):
    return b"".join(struct.pack(">H", len(p)) + p for p in ps)


def plain(seq, ts, pt, payload, ssrc=0x22222222):
    return rtp(seq, ts, payload, byte1=pt, ssrc=ssrc)


voice_engine = {
    # 30 ms of PCMU and PCMA, in order, then one late and one twice.
    "pcmu_run": packets(*(plain(i, 240 * i, 0, ramp(240, i)) for i in range(6)),
                        plain(2, 480, 0, ramp(240, 9)), plain(7, 1680, 0, ramp(240, 7)) * 2),
    "pcma_run": packets(*(plain(i, 240 * i, 8, ramp(240, 3 * i)) for i in range(6))),
    # Opus-shaped frames (a TOC byte and bytes after it) and a 13-byte
    # silence descriptor under 103, on its 16 kHz clock.
    "opus_like": packets(*(plain(i, 480 * i, 103, bytes([0x48]) + ramp(60, i)) for i in range(5)),
                         plain(5, 2400, 103, ramp(13, 0)), plain(6, 2880, 103, bytes([0xFC, 0x03]) + ramp(90, 1))),
    # RFC 3389 comfort noise after speech, then another SSRC that
    # takes over after the first went quiet.
    "cn_and_switch": packets(plain(1, 0, 0, ramp(240, 0)), plain(2, 240, 13, bytes([40, 0x80, 0x70, 0x60])),
                             *(plain(100 + i, 90000 + 240 * i, 0, ramp(240, i), ssrc=0x33333333) for i in range(8))),
    # Header forms: CSRCs, an extension, padding.
    "header_forms": packets(rtp(1, 0, ramp(240, 0), byte0=0x82, byte1=0, extra=b"\x00" * 8),
                            rtp(2, 240, ramp(240, 0), byte0=0x90, byte1=0, extra=b"\xBE\xDE\x00\x01" + b"\x00" * 4),
                            rtp(3, 480, ramp(240, 0) + b"\x00\x00\x03", byte0=0xA0, byte1=0)),
}
for name, data in sorted(voice_engine.items()):
    write("fuzz_voice_engine_receive", name, data)
