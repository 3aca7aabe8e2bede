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



# Eight 30 ms frames of our Opus encoder (speech at 32 kbit/s with in-band
# FEC: each frame carries redundancy for the last 10 ms of the one before).
OPUS_FEC_FRAMES = [bytes.fromhex(h) for h in [
    "43832628e202feedc5845ce492189f7d41e2b2a978eb329d4df1667103b106e488a7b50a855ea06d587ae00f0a19a0043e5532e54450269c0c6ff5d32202de64a3c762862639502971101205cb2a6d77bcaedfa3f488704dbd0772ec1470faa0173a07b2197740c794e4b3966d8a8dc21b94d126824c98",
    "43832722dd09c6d6b5648ab731c0ca7673673813d1922e68539b1b75c013fe1ae8b9e02ddc3a174823c688dc65fa5c14d9ca080795cd643eb13ca47bff1a22681fbf1e8403ce1c5e3a25a8e730c160e5167289704ea1f4bec1788b99317105fb13796421ba90822d18",
    "43832122c0b788342423be057484c5352d76aca900c3533353c18c039d2f681b3383659c1bc08dc5a89d1fb03838f9486a36ba4ca79ef5993e74cc494e40bc60fd05f303624aa3c178404a99a9f31ba07cb894572c0ff5dedbd8656a6ba35a7981569579762bcbdef50b05b77d9fa0",
    "43832827dec6b979c1d74cc851314ab2252e93b014dbe91919336d71eb81e98b27867bd74c10807e2eefe03ce29cc200955a21ba604cee9246d09bf66cfe79bc339ff4c421aceff8d875f17bfc5aab17801cb2e2f44712e13963442d35ce41413afd8ba79971bf54787e916ba5cfed00d3512e3bef67f135931270",
    "43832827e675e1f7bfb5d6e560360d93ddc066794ee65492387039c0fb0c854daf368fcbe47438c87b33d388e73669a971057956381babb5244c135c75fa37659b1bcedaf73ea3ef5d598acc5eaf701bbc10b0e82c35544d605ea2eb7f4bc29bee8c8045757d90b47158674cb2438219abeaa4808831aa4c0ff2c0",
    "43832728e675e1f1b29864081524edc426ea59651e7ecbe0fa4f29357d30077f0a4dd66bb76ba970ed49bceac277882c64082f401e0f9f6c93338b870dce02fedb772f173c3a4411b3b350c7b2688ef95a62e0eac21b35e3260d7a15c398d5e05fc8319f4a867abddf7882c5ec56a541ef4231adf994be2c80",
    "43832826e9a68ab33f956662b5faff4c3101f57082906023dc2a33c502a4db73e6ca26b2c7d8f340983f4be8eb5caa475b8041812b9f13348455fc5ab905b06823da1a6b20f1d1da042d1770e13a0b6c6ad9eac277d9a9aae0d1d7386a3ee054f8e318b4a8005265756e24f4526facb7c07e1f2ce47841b8",
    "43832827eb594ac29fe54f414b3e7d33a67b1cbb7efe20b22b442b95becb7526ba45c308110604f24b9d7180ec823cc7307629143d70c6d3e70155b51aee8a25968c53b1609c2771c5352950283fd6925a6660ea9c4100335b059d24d61cab6a2a3668bbe015454cf8a61ccb5109dce087e44f448c4261c55a7c50",
]]

voice_engine = {
    # 30 ms of PCMU and PCMA, in order, then one late and one twice.
    "pcmu_run": packets(*(plain(i, 240 * i, 0, ramp(240, i)) for i in range(6)),
                        plain(2, 480, 0, ramp(240, 9)), plain(7, 1680, 0, ramp(240, 7)) * 2),
    "pcma_run": packets(*(plain(i, 240 * i, 8, ramp(240, 3 * i)) for i in range(6))),
    # Opus-shaped frames (a TOC byte and bytes after it) and a 13-byte
    # silence descriptor under 103, on its 16 kHz clock.
    "opus_like": packets(*(plain(i, 480 * i, 103, bytes([0x48]) + ramp(60, i)) for i in range(5)),
                         plain(5, 2400, 103, ramp(13, 0)), plain(6, 2880, 103, bytes([0xFC, 0x03]) + ramp(90, 1))),
    # Real frames with a single frame lost and a pair lost: the frame
    # before each successor is rebuilt from the successor's FEC data. A
    # record is a tick and a frame three: empty records after the frames
    # give playout the time to reach the gaps.
    "opus_fec_gaps": packets(*(plain(i, 480 * i, 103, OPUS_FEC_FRAMES[i % 8]) for i in range(24)
                               if i not in (10, 15, 16)), *([b""] * 60)),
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
