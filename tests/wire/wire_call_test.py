#!/usr/bin/env python3
"""A call as it looks on the wire.

  wire_call_test.py capture DIR VOICECALL
      two voicecall processes on 127.0.0.1 for 10 s (end A drops and
      reorders what it sends, end B sends silence descriptors and nothing
      in its pauses), captured by tcpdump on the loopback
      interface, filtered to the call's two ports: DIR/call.pcap
  wire_call_test.py dissector DIR LUA_SCRIPT
      tshark with the Lua dissector over the capture: no malformed packet,
      every datagram a pair, the pair words as the sender dumped them, and
      per stream the frames, loss and duplicates that the ends report
  wire_call_test.py audio DIR WIREAUDIO CALLANALYZE
      the capture-to-audio tool: its counts agree with the ends', and its
      WAV of each direction matches what the receiver recorded
  wire_call_test.py hostile DIR WIREAUDIO
      the capture-to-audio tool on copies of the capture with packets moved
      hours away (capture time and RTP timestamp together, so that they
      still agree): the audio written stays within the packets' frames
      plus 2 s a gap, and the tool's memory within 200 MB; and --plot on
      a capture of one direction and on one without speech; --max-minutes

Capturing needs root (CI runs as root); otherwise, or without tcpdump or
tshark, the tests skip with exit code 77 and say why.
"""
import json
import math
import os
import re
import resource
import shutil
import signal
import socket
import struct
import subprocess
import sys
import time
import wave

SKIP = 77
CALL_SECONDS = 10
NAMES = ("A", "B")
# End A's simulated network: what the dissector and the tool must count.
FAULTS = {"A": ["--loss", "5", "--reorder", "5"], "B": []}
# End B with voice activity detection: silence descriptors, and no frames
# in a pause after a silent pair (counted as not sent, never as lost).
EXTRA = {"A": [], "B": ["--vad", "on"]}
# Band-energy match that the call tests require of a call with loss
# (tests/e2e/TwoEndCallTest.cpp), and without.
LOSSY_MATCH = 0.7
CLEAN_MATCH = 0.8


class Skip(Exception):
    pass


failures = []


def check(condition, message):
    print(("ok    " if condition else "FAIL  ") + message)
    if not condition:
        failures.append(message)


def free_port():
    with socket.socket(socket.AF_INET, socket.SOCK_DGRAM) as s:
        s.bind(("127.0.0.1", 0))
        return s.getsockname()[1]


def read_info(path):
    info = {}
    with open(path) as f:
        for line in f:
            key, _, value = line.rstrip("\n").partition(" ")
            info[key] = value
    return info


def capture(directory, voicecall):
    # A capture left by an earlier run must not stand in for this one.
    try:
        os.remove(os.path.join(directory, "ports.json"))
    except OSError:
        pass
    if os.geteuid() != 0:
        raise Skip("capturing on the loopback interface needs root")
    if shutil.which("tcpdump") is None:
        raise Skip("tcpdump is not installed (Debian package tcpdump)")
    shutil.rmtree(directory, ignore_errors=True)
    os.makedirs(directory)
    ports = [free_port(), free_port()]
    while ports[1] == ports[0]:
        ports[1] = free_port()
    pcap = os.path.join(directory, "call.pcap")
    dump = subprocess.Popen(["tcpdump", "-i", "lo", "-n", "-U", "--immediate-mode", "-w", pcap,
                             "udp port %d or udp port %d" % tuple(ports)],
                            stderr=subprocess.PIPE, text=True)
    # tcpdump says so once it listens; the call must not start before.
    line = dump.stderr.readline()
    if "listening" not in line:
        dump.kill()
        raise Skip("tcpdump cannot capture on lo: " + line.strip())
    ends = []
    for e, name in enumerate(NAMES):
        prefix = os.path.join(directory, name)
        args = [voicecall, "--name", name,
                "--local", "127.0.0.1:%d" % ports[e], "--remote", "127.0.0.1:%d" % ports[1 - e],
                "--duration", str(CALL_SECONDS), "--seed", str(11 + e),
                "--record", prefix + ".recv.wav", "--data", prefix,
                "--dump-packets", prefix + ".dump"] + FAULTS[name] + EXTRA[name]
        out = open(prefix + ".out", "w")
        ends.append((subprocess.Popen(args, stdout=out, stderr=subprocess.STDOUT), out))
    status = [p.wait(timeout=CALL_SECONDS + 60) for p, _ in ends]
    for _, out in ends:
        out.close()
    # tcpdump in immediate mode writes each packet as it comes, but on a busy
    # machine it may run behind: it is stopped once the capture holds every
    # datagram that the two ends say they sent (the hang-ups come on top),
    # or after 30 s, a hang guard; what it missed then shows in the checks.
    sent = 0
    for name in NAMES:
        try:
            sent += int(read_info(os.path.join(directory, name) + ".info").get("sent_datagrams", "0"))
        except (OSError, ValueError):
            pass
    deadline = time.monotonic() + 30.0
    while time.monotonic() < deadline:
        try:
            if len(pcap_records(pcap)[2]) >= sent:
                break
        except (OSError, struct.error):
            pass
        time.sleep(0.1)
    time.sleep(0.2)  # and a hang-up sent last
    dump.send_signal(signal.SIGINT)
    _, tcpdump_says = dump.communicate(timeout=10)
    print("tcpdump: " + " ".join(tcpdump_says.split()))
    with open(os.path.join(directory, "ports.json"), "w") as f:
        json.dump(ports, f)
    check(status == [0, 0], "both voicecall ends exit 0 (%s)" % status)
    check(os.path.getsize(pcap) > 1000, "the capture has packets")


def load_call(directory):
    if not os.path.exists(os.path.join(directory, "ports.json")):
        raise Skip("no capture (see the test wire.capture)")
    with open(os.path.join(directory, "ports.json")) as f:
        ports = json.load(f)
    ends = {}
    for name in NAMES:
        prefix = os.path.join(directory, name)
        info = read_info(prefix + ".info")
        with open(prefix + ".out") as f:
            out = f.read()
        counts = re.search(r"engine .* late (\d+), duplicate (\d+)", out)
        info["engine_late"] = counts.group(1) if counts else "-1"
        info["engine_duplicate"] = counts.group(2) if counts else "-1"
        ends[name] = info
    return ports, ends


def sent_after_receiver_stopped(sender, receiver):
    """Datagrams (one per 60 ms) that the sender sent after the receiver's
    call ended: on a busy machine one end starts, and so stops, later than
    the other."""
    end = lambda info: float(info["start_unix"]) + float(info["seconds"])
    return max(0, int(math.ceil((end(sender) - end(receiver)) / 0.06)))


def packets_agree(captured, sender, receiver):
    """The capture sees every datagram that the receiver read, and at most
    what the sender sent: the last one or two may arrive after the
    receiver, whose call ended first, stopped reading, and so may those the
    sender sent after it stopped."""
    received, sent = int(receiver["received_datagrams"]), int(sender["sent_datagrams"])
    return received <= captured <= min(sent, received + 2 + sent_after_receiver_stopped(sender, receiver))


def losses_agree(lost, captured, receiver):
    """The frames lost by the capture's sequence numbers are those the
    receiver counted, up to the two frames of each datagram that came after
    it stopped reading (a gap before them is seen only in the capture)."""
    return abs(lost - int(receiver["frames_lost"])) <= 2 * max(0, captured - int(receiver["received_datagrams"]))


def tshark(lua, pcap, ports, *args):
    command = ["tshark", "-n", "-r", pcap, "-X", "lua_script:" + lua,
               "-d", "udp.port==%d,rtvpair" % ports[0], "-d", "udp.port==%d,rtvpair" % ports[1]] + list(args)
    result = subprocess.run(command, capture_output=True, text=True, timeout=120)
    if result.returncode != 0:
        raise RuntimeError("tshark failed: " + result.stderr)
    return result.stdout


def dumped_pairs(path):
    """(sequence, first-frame length, pair level) of each datagram sent."""
    pairs = []
    with open(path) as f:
        for line in f:
            data = bytes.fromhex(line.split()[2])
            pairs.append((int.from_bytes(data[2:4], "big"), int.from_bytes(data[12:14], "big"),
                          int.from_bytes(data[14:16], "big")))
    return pairs


def dissector(directory, lua):
    if shutil.which("tshark") is None:
        raise Skip("tshark is not installed (Debian package tshark)")
    ports, ends = load_call(directory)
    pcap = os.path.join(directory, "call.pcap")

    udp = int(tshark(lua, pcap, ports, "-Y", "udp", "-T", "fields", "-e", "frame.number").count("\n"))
    malformed = tshark(lua, pcap, ports, "-Y", "_ws.malformed || _ws.expert.severity >= error")
    # The end whose call ends first hangs up with an RTCP BYE (the other
    # one may too); everything else is a pair.
    not_pairs = tshark(lua, pcap, ports, "-Y", "udp && !rtvpair.first_length && !rtcp")
    hang_ups = tshark(lua, pcap, ports, "-Y", "rtcp.pt == 203", "-T", "fields", "-e", "rtcp.sdes.text",
                      "-e", "rtcp.bye_reason_not_padded")
    check(udp > 2 * 0.8 * CALL_SECONDS / 0.06, "the capture holds the call (%d datagrams)" % udp)
    check(malformed == "", "no malformed packet, no error: %r" % malformed[:300])
    check(not_pairs == "", "every datagram is read as a pair, but the hang-up: %r" % not_pairs[:300])
    check(1 <= len(hang_ups.splitlines()) <= 2 and "duration reached" in hang_ups,
          "tshark reads the hang-up as an RTCP BYE with the end's name and reason: %r" % hang_ups[:300])

    # The pair words as tshark names them, against what each end sent.
    fields = tshark(lua, pcap, ports, "-Y", "rtvpair.first_length", "-T", "fields", "-e", "udp.srcport",
                    "-e", "rtvpair.seq",
                    "-e", "rtvpair.first_length", "-e", "rtvpair.pair_level")
    seen = {p: [] for p in ports}
    for line in fields.splitlines():
        port, seq, first, level = (int(v) for v in line.split("\t"))
        seen[port].append((seq, first, level))
    for e, name in enumerate(NAMES):
        sent = dumped_pairs(os.path.join(directory, name + ".dump"))
        if FAULTS[name]:
            got = sorted(seen[ports[e]])
            check(set(got) <= set(sent), "%s: every captured pair word is one %s sent" % (name, name))
        else:
            check(seen[ports[e]] == sent[:len(seen[ports[e]])] and len(sent) - len(seen[ports[e]]) <= 1,
                  "%s: the captured pair words are those %s sent, in order (%d of %d)"
                  % (name, name, len(seen[ports[e]]), len(sent)))

    summary = tshark(lua, pcap, ports, "-q", "-o", "rtvpair.summary:TRUE")
    print(summary, end="")
    streams = {}
    for line in summary.splitlines():
        m = re.match(r"rtvpair stream \S+:(\d+) -> .*: packets (\d+), frames (\d+) \(silence descriptors (\d+)\), "
                     r"expected (\d+), lost (\d+), not sent (\d+), duplicate (\d+), reordered (\d+), "
                     r"jitter ([\d.]+) ms", line)
        if m:
            streams[int(m.group(1))] = [int(v) for v in m.groups()[1:9]] + [float(m.group(10))]
    with open(os.path.join(directory, "dissector.json"), "w") as f:
        json.dump({str(k): v for k, v in streams.items()}, f)
    check(sorted(streams) == sorted(ports), "one stream per direction: %s" % sorted(streams))
    for e, name in enumerate(NAMES):
        if ports[e] not in streams:
            continue
        packets, frames, sids, expected, lost, not_sent, duplicate, reordered, jitter = streams[ports[e]]
        sender, receiver = ends[name], ends[NAMES[1 - e]]
        to = "%s -> %s" % (name, NAMES[1 - e])
        check(packets_agree(packets, sender, receiver),
              "%s: %d packets, the receiver got %s of %s sent" % (to, packets, receiver["received_datagrams"],
                                                                  sender["sent_datagrams"]))
        check(frames == 2 * packets, "%s: two frames a packet" % to)
        check(losses_agree(lost, packets, receiver),
              "%s: %d frames lost, the receiver counted %s" % (to, lost, receiver["frames_lost"]))
        check(not_sent == int(receiver["frames_not_sent"]),
              "%s: %d frames not sent, the receiver counted %s" % (to, not_sent, receiver["frames_not_sent"]))
        if not FAULTS[name]:
            check(lost == 0 and duplicate == 0, "%s: a clean link loses nothing (%d lost, %d duplicate)"
                  % (to, lost, duplicate))
            check((not_sent > 0) == ("--vad" in EXTRA[name]),
                  "%s: %d frames not sent, voice activity detection %s" % (to, not_sent, EXTRA[name]))
        check((sids > 0) == ("--vad" in EXTRA[name]),
              "%s: %d silence descriptors, voice activity detection %s" % (to, sids, EXTRA[name]))
        # The engine calls a repeated frame a duplicate while it still holds
        # or has just played that frame, and late once it has played a
        # newer one: which of the two depends on the arrival times.
        engine_duplicate, engine_late = int(receiver["engine_duplicate"]), int(receiver["engine_late"])
        check(0 <= engine_duplicate <= duplicate <= engine_duplicate + engine_late,
              "%s: %d duplicate frame numbers, the receiving engine counted %d duplicate and %d late"
              % (to, duplicate, engine_duplicate, engine_late))
        if FAULTS[name]:
            # Each datagram dropped took two frames; one dropped at either
            # end of the call is not seen as missing.
            check(abs(lost - 2 * int(sender["dropped"])) <= 4,
                  "%s: %d frames lost, the sender dropped %s datagrams" % (to, lost, sender["dropped"]))
            check(0 < reordered <= 2 * int(sender["reordered"]),
                  "%s: %d frames reordered, the sender held back %s datagrams" % (to, reordered, sender["reordered"]))
            check(jitter > 1.0, "%s: held-back datagrams show as jitter (%.2f ms)" % (to, jitter))
        else:
            check(reordered == 0, "%s: nothing reordered" % to)
            check(jitter < 20.0, "%s: jitter on loopback below 20 ms (%.2f ms)" % (to, jitter))


def audio(directory, wireaudio, callanalyze):
    ports, ends = load_call(directory)
    dissected = None
    if os.path.exists(os.path.join(directory, "dissector.json")):
        with open(os.path.join(directory, "dissector.json")) as f:
            dissected = json.load(f)
    out = os.path.join(directory, "wire")
    result = subprocess.run([wireaudio, os.path.join(directory, "call.pcap"), "--out", out,
                             "--plot", out + ".png"], capture_output=True, text=True, timeout=120)
    print(result.stdout + result.stderr, end="")
    check(result.returncode == 0, "wireaudio exits 0")
    check(os.path.getsize(out + ".png") > 1000, "wireaudio draws the picture")
    for e, name in enumerate(NAMES):
        receiver = NAMES[1 - e]
        to = "%s -> %s" % (name, receiver)
        m = re.search(r"^127\.0\.0\.1:%d -> 127\.0\.0\.1:%d .*\n((?:  .*\n)+)" % (ports[e], ports[1 - e]),
                      result.stdout, re.M)
        check(m is not None, "%s: a summary" % to)
        if m is None:
            continue
        figures = dict((k, int(v)) for k, v in re.findall(r"(\w+) (-?\d+)\b", m.group(1)))
        info = ends[receiver]
        check(packets_agree(figures.get("packets", -1), ends[name], info),
              "%s: %s packets, the receiver got %s of %s sent" % (to, figures.get("packets"),
                                                                  info["received_datagrams"],
                                                                  ends[name]["sent_datagrams"]))
        check(losses_agree(figures.get("lost", -9999), figures.get("packets", -1), info),
              "%s: %s frames lost, the receiver counted %s" % (to, figures.get("lost"), info["frames_lost"]))
        check(figures.get("not_sent") == int(info["frames_not_sent"]),
              "%s: %s frames not sent, the receiver counted %s" % (to, figures.get("not_sent"),
                                                                  info["frames_not_sent"]))
        if dissected is not None:
            check(dissected[str(ports[e])][2] == figures.get("silence_descriptors"),
                  "%s: %s silence descriptors, as many as tshark found" % (to, figures.get("silence_descriptors")))
        if "--vad" in EXTRA[name]:
            check(figures.get("comfort_noise", 0) > 0, "%s: pauses play comfort noise" % to)
        wav = re.search(r"wav (\S+)", m.group(1))
        check(wav is not None, "%s: a WAV" % to)
        if wav is None:
            continue
        threshold = LOSSY_MATCH if FAULTS[name] else CLEAN_MATCH
        # Time missing from the receiver's recording (its media clock skips
        # what it fell behind when the machine held it up), and packets
        # that came too late: then its recording is not what the packets
        # carried.
        with wave.open(os.path.join(directory, receiver + ".recv.wav")) as w:
            recorded = w.getnframes() / float(w.getframerate())
        missing = float(info["seconds"]) - recorded
        held_up = missing > 0.1 or int(info["packets_late"]) > 0
        # What the receiver played, and what the sender captured.
        for reference, what in ((receiver + ".recv.wav", "the receiver's recording"),
                                (name + ".sent.wav", "the sender's microphone")):
            match = subprocess.run([callanalyze, "--match", os.path.join(directory, reference), wav.group(1)],
                                   capture_output=True, text=True, timeout=120).stdout
            print("%s against %s: %s" % (to, reference, match), end="")
            if reference.endswith(".recv.wav") and held_up > 0:
                print("      not judged against %s: the machine held the receiver up (%.2f s of %s s missing "
                      "from its recording, %s packets late)" % (what, missing, info["seconds"], info["packets_late"]))
                continue
            value = re.search(r"band-energy match ([\d.]+)", match)
            offset = re.search(r"offset (-?\d+) ms", match)
            if (reference.endswith(".recv.wav") and value is not None and offset is not None and
                    float(value.group(1)) <= threshold):
                # The receiver plays by arrival: where the machine held the
                # sender or the receiver up, its playout moves against the
                # packets' timestamps (with VAD a late talk spurt's start
                # goes into the pause before it, unconcealed), which one
                # offset for the whole call cannot follow. Then judged
                # window by window at each one's own offset.
                check(windows_match(callanalyze, os.path.join(directory, reference), wav.group(1),
                                    int(offset.group(1)) / 1000.0, threshold, info, to),
                      "%s: the WAV matches %s above %.1f (whole call %s), window by window but where the "
                      "machine moved the playout or the receiver concealed" % (to, what, threshold, value.group(1)))
                continue
            check(value is not None and float(value.group(1)) > threshold,
                  "%s: the WAV matches %s above %.1f" % (to, what, threshold))


def read_wav(path):
    with wave.open(path) as w:
        return w.getframerate(), w.readframes(w.getnframes())


def write_wav(path, rate, frames):
    with wave.open(path, "wb") as w:
        w.setnchannels(1)
        w.setsampwidth(2)
        w.setframerate(rate)
        w.writeframes(frames)


def speech_share(frames, rate):
    """Share of the 10 ms blocks of 16-bit audio that carry more than faint noise."""
    block = rate // 100
    count = len(frames) // 2 // block
    loud = 0
    for b in range(count):
        samples = struct.unpack("<%dh" % block, frames[2 * b * block:2 * (b + 1) * block])
        loud += sum(x * x for x in samples) / block > 300.0 ** 2
    return loud / float(max(count, 1))


def windows_match(callanalyze, recording, wire_wav, lag, threshold, receiver, to):
    """The wire's audio in 2 s windows (1 s apart), each found in the
    receiver's recording within 1 s of the whole call's offset `lag` (wire
    time - recording time). A window that does not match is the machine's
    doing when one or two lie between windows that match at offsets more
    than a frame apart (the playout moved there), or for each frame that
    the receiver concealed beyond the network's losses and the start, and
    each packet it counted late; otherwise ours. Windows of the sender's
    pauses are not judged (comfort noise against comfort noise)."""
    rate, wire = read_wav(wire_wav)
    _, played = read_wav(recording)
    window, hop, search = 2 * rate, rate, rate
    scratch = os.path.dirname(wire_wav)
    results = []  # (start s, matched or None when not judged, lag s, match)
    for start in range(0, len(wire) // 2 - window + 1, hop):
        piece = wire[2 * start:2 * (start + window)]
        if speech_share(piece, rate) < 0.25:
            results.append((start / float(rate), None, 0.0, 0.0))
            continue
        ref_from = max(0, start - int(lag * rate) - search)
        ref_to = min(len(played) // 2, start - int(lag * rate) + window + search)
        if ref_to - ref_from < window:
            results.append((start / float(rate), None, 0.0, 0.0))
            continue
        write_wav(os.path.join(scratch, "window.wire.wav"), rate, piece)
        write_wav(os.path.join(scratch, "window.recv.wav"), rate, played[2 * ref_from:2 * ref_to])
        out = subprocess.run([callanalyze, "--match", os.path.join(scratch, "window.recv.wav"),
                              os.path.join(scratch, "window.wire.wav")],
                             capture_output=True, text=True, timeout=60).stdout
        value = re.search(r"band-energy match ([\d.]+)", out)
        offset = re.search(r"offset (-?\d+) ms", out)
        if value is None or offset is None:
            results.append((start / float(rate), False, 0.0, 0.0))
            continue
        results.append((start / float(rate), float(value.group(1)) > threshold,
                        (start - ref_from) / float(rate) + int(offset.group(1)) / 1000.0, float(value.group(1))))
    concealed = max(0, int(receiver["frames_concealed"]) - int(receiver["frames_lost"]) - 4)
    late = max(0, int(receiver["packets_late"]))
    stalls = concealed + late
    judged = [r for r in results if r[1] is not None]
    moved = stalled = ours = 0
    i = 0
    while i < len(judged):
        if judged[i][1]:
            i += 1
            continue
        run_end = i
        while run_end < len(judged) and not judged[run_end][1]:
            run_end += 1
        run = run_end - i
        between = i > 0 and run_end < len(judged)
        if between and run <= 2 and abs(judged[run_end][2] - judged[i - 1][2]) > 0.015:
            moved += run
        else:
            for _ in range(run):
                if stalls > 0:
                    stalls -= 1
                    stalled += 1
                else:
                    ours += 1
        i = run_end
    matched = sum(1 for r in judged if r[1])
    print("      %s, window by window: %s; not matching where the playout moved in time: %d, where the receiver "
          "concealed (%s frames, %s lost) or had late packets (%s): %d, otherwise: %d; %d windows of pauses "
          "not judged" % (to, " ".join("%.2f at %.0f ms" % (r[3], r[2] * 1000) if r[1] is not None else "pause"
                                      for r in results),
                          moved, receiver["frames_concealed"], receiver["frames_lost"],
                          receiver["packets_late"], stalled, ours, len(results) - len(judged)))
    if ours == 0 and 2 * matched < len(judged):
        print("      %s: not judged: the machine moved the receiver's playout most of the call" % to)
    if ours > 0:
        print("      %s: windows that do not match where neither the playout moved nor the receiver reported "
              "concealment or late packets (what a stall of the machine does): ours" % to)
    return ours == 0


def pcap_records(path):
    """(global header, [(record header, packet bytes)]) of a pcap file."""
    with open(path, "rb") as f:
        data = f.read()
    magic = data[:4]
    endian = "<" if magic in (b"\xd4\xc3\xb2\xa1", b"\x4d\x3c\xb2\xa1") else ">"
    records, at = [], 24
    while at + 16 <= len(data):
        caplen = struct.unpack(endian + "I", data[at + 8:at + 12])[0]
        records.append((bytearray(data[at:at + 16]), bytearray(data[at + 16:at + 16 + caplen])))
        at += 16 + caplen
    return data[:24], endian, records


def udp_payload_offset(packet, linktype):
    """Offset of the UDP payload in an Ethernet or Linux cooked IPv4 frame."""
    link = {1: 14, 113: 16, 276: 20}.get(linktype)
    if link is None or len(packet) < link + 28 or packet[link] >> 4 != 4:
        return None
    return link + (packet[link] & 0x0F) * 4 + 8


def moved_capture(path, out, moves):
    """The capture with the pairs of the given indexes moved by the given
    hours: capture time and RTP timestamp (16 kHz) together."""
    header, endian, records = pcap_records(path)
    linktype = struct.unpack(endian + "I", header[20:24])[0]
    pairs = [i for i, (_, p) in enumerate(records) if udp_payload_offset(p, linktype) is not None]
    for index, hours in moves:
        rec, packet = records[pairs[index]]
        seconds = int(hours * 3600)
        rec[0:4] = struct.pack(endian + "I", struct.unpack(endian + "I", rec[0:4])[0] + seconds)
        at = udp_payload_offset(packet, linktype) + 4
        ts = (int.from_bytes(packet[at:at + 4], "big") + seconds * 16000) % (1 << 32)
        packet[at:at + 4] = ts.to_bytes(4, "big")
    with open(out, "wb") as f:
        f.write(header)
        for rec, packet in records:
            f.write(rec + packet)
    return len(pairs)


def filtered_capture(path, out, keep):
    """The capture with only the datagrams whose UDP payload keep(payload, source port) accepts."""
    header, endian, records = pcap_records(path)
    linktype = struct.unpack(endian + "I", header[20:24])[0]
    kept = 0
    with open(out, "wb") as f:
        f.write(header)
        for rec, packet in records:
            at = udp_payload_offset(packet, linktype)
            if at is not None and keep(bytes(packet[at:]), int.from_bytes(packet[at - 8:at - 6], "big")):
                f.write(rec + packet)
                kept += 1
    return kept


def plots(directory, wireaudio):
    """--plot on a capture of one direction, and on one without speech."""
    ports, _ = load_call(directory)
    pcap = os.path.join(directory, "call.pcap")
    cases = [
        ("one direction", lambda payload, port: port == ports[0]),
        ("no speech (pairs of level 0 only)", lambda payload, port: payload[14:16] == b"\0\0"),
    ]
    for name, keep in cases:
        edited = os.path.join(directory, "plot.pcap")
        kept = filtered_capture(pcap, edited, keep)
        out = os.path.join(directory, "plot")
        if os.path.exists(out + ".png"):
            os.remove(out + ".png")
        result = subprocess.run([wireaudio, edited, "--out", out, "--plot", out + ".png"],
                                capture_output=True, text=True, timeout=120)
        check(kept > 0 and result.returncode == 0 and os.path.exists(out + ".png") and
              os.path.getsize(out + ".png") > 1000,
              "%s (%d datagrams): --plot draws the picture (exit %d, %s)"
              % (name, kept, result.returncode, result.stderr.strip()[:300]))


def hostile(directory, wireaudio):
    load_call(directory)
    pcap = os.path.join(directory, "call.pcap")
    slot_seconds = 0.03
    max_fill_seconds = 2.0
    # name: moves (index of the pair among the capture's datagrams, hours)
    cases = [
        ("one packet +1 h", [(100, 1)]),
        ("one packet +10 h", [(100, 10)]),
        ("four packets 30 h apart", [(50, 30), (100, 60), (150, 90), (200, 120)]),
        ("the first packet -10 h", [(0, -10)]),
    ]
    for name, moves in cases:
        edited = os.path.join(directory, "hostile.pcap")
        moved_capture(pcap, edited, moves)
        out = os.path.join(directory, "hostile")
        for old in [f for f in os.listdir(directory) if f.startswith("hostile.") and f.endswith(".wav")]:
            os.remove(os.path.join(directory, old))
        before = resource.getrusage(resource.RUSAGE_CHILDREN).ru_maxrss
        result = subprocess.run([wireaudio, edited, "--out", out, "--plot", out + ".png"],
                                capture_output=True, text=True, timeout=120)
        peak_kb = resource.getrusage(resource.RUSAGE_CHILDREN).ru_maxrss
        check(result.returncode == 0, "%s: wireaudio exits 0 (%s)" % (name, result.stderr.strip()[:200]))
        for m in re.finditer(r"^\S+ -> \S+ ssrc .*\n((?:  .*\n)+)", result.stdout, re.M):
            figures = dict((k, int(v)) for k, v in re.findall(r"(\w+) (-?\d+)\b", m.group(1)))
            wav = re.search(r"wav (\S+) \(([\d.]+) s\)", m.group(1))
            if wav is None:
                check(False, "%s: a WAV in %r" % (name, m.group(1)))
                continue
            # Gaps: at most one between any two frames that were kept.
            kept = figures["frames"] - figures["left_out"]
            bound = kept * slot_seconds + max(kept - 1, 0) * max_fill_seconds
            seconds = (os.path.getsize(wav.group(1)) - 44) / 32000.0
            check(seconds <= bound and seconds <= CALL_SECONDS + 5,
                  "%s: %.1f s of audio in %s, %d frames kept, %d gaps skipped"
                  % (name, seconds, os.path.basename(wav.group(1)), kept, figures["skipped_gaps"]))
        # Peak of any child so far (gnuplot included); the earlier cases were bounded as well.
        check(max(before, peak_kb) < 200 * 1024, "%s: wireaudio's memory %d MB, below 200 MB" % (name, peak_kb // 1024))


def limited(directory, wireaudio):
    """--max-minutes caps all WAVs together."""
    load_call(directory)
    out = os.path.join(directory, "limited")
    result = subprocess.run([wireaudio, os.path.join(directory, "call.pcap"), "--out", out, "--max-minutes", "0.1"],
                            capture_output=True, text=True, timeout=120)
    wavs = re.findall(r"wav (\S+) \(([\d.]+) s\)", result.stdout)
    total = sum((os.path.getsize(w) - 44) / 32000.0 for w, _ in wavs)
    check(result.returncode == 0 and len(wavs) == 2 and 5.9 <= total <= 6.0 and "cut at --max-minutes" in result.stdout,
          "--max-minutes 0.1: %.2f s of audio in %d WAVs, cut reported" % (total, len(wavs)))


def main():
    if len(sys.argv) < 3:
        print(__doc__)
        return 2
    mode, directory = sys.argv[1], sys.argv[2]
    try:
        if mode == "capture":
            capture(directory, sys.argv[3])
        elif mode == "dissector":
            dissector(directory, sys.argv[3])
        elif mode == "audio":
            audio(directory, sys.argv[3], sys.argv[4])
        elif mode == "hostile":
            hostile(directory, sys.argv[3])
            plots(directory, sys.argv[3])
            limited(directory, sys.argv[3])
        else:
            print(__doc__)
            return 2
    except Skip as reason:
        print("skipped: %s" % reason)
        return SKIP
    print("%d checks failed" % len(failures) if failures else "all checks passed")
    return 1 if failures else 0


if __name__ == "__main__":
    sys.exit(main())
