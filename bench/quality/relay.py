#!/usr/bin/env python3
"""A seeded UDP impairment relay on loopback between two call ends.

Each end talks to its own relay socket as if it were the peer; what comes
in on one socket goes out of the other, towards the other end, after the
direction's impairment decided whether it is lost and how late it is.
Both directions have their own random generator, seeded from --seed, so a
run is repeatable packet for packet. The relay ends after --seconds.

Optionally (--sip) it also carries a SIP dialog between the two ends: it
rewrites the audio port of each session description to its own media
socket for that side, so that a softphone's RTP goes through the
impairment too (RTCP is left to fail: the ends do not need it).

Impairments (--cell):
  clean       nothing
  lossN       N % of the datagrams lost at random (loss3, loss10, loss20)
  bursty10    10 % lost in bursts: a two-state Gilbert-Elliott channel
  jitterN     a uniform extra delay of 0..N ms per datagram, each on its own,
              so that datagrams overtake each other (jitter40, jitter100)
  pareto      a heavy-tailed extra delay (Lomax: scale 10 ms, shape 1.5,
              at most 400 ms), datagrams overtaking each other
  spike       one delay spike: from --spike-at seconds after the first
              datagram, for 2 s, every datagram 800 ms late; the path stays
              in order, so the ones after it queue behind (a stalled link)
"""

import argparse
import heapq
import json
import random
import re
import select
import signal
import socket
import sys
import time

CELLS = ["clean", "loss3", "loss10", "loss20", "bursty10", "jitter40", "jitter100", "pareto", "spike"]

# Gilbert-Elliott: loss in the bad state, in the good one, and the chance
# to leave the bad state per datagram (mean burst ~3 datagrams); the chance
# to enter it follows from the mean loss wanted.
GE_BAD_LOSS = 0.9
GE_GOOD_LOSS = 0.005
GE_LEAVE_BAD = 0.3

SPIKE_DELAY = 0.8
SPIKE_LENGTH = 2.0
PARETO_SCALE = 0.010
PARETO_SHAPE = 1.5
PARETO_MAX = 0.400


class Impairment:
    """The fate of each datagram of one direction: None (lost) or the
    time at which it leaves the relay."""

    def __init__(self, cell, seed, spike_at):
        if cell not in CELLS:
            raise ValueError("unknown cell %r (one of %s)" % (cell, ", ".join(CELLS)))
        self.cell = cell
        self.rng = random.Random(seed)
        self.spike_at = spike_at
        self.first = None
        self.bad = False
        self.last_out = 0.0
        mean = 0.10
        pi_bad = (mean - GE_GOOD_LOSS) / (GE_BAD_LOSS - GE_GOOD_LOSS)
        self.enter_bad = pi_bad * GE_LEAVE_BAD / (1.0 - pi_bad)

    def fate(self, now):
        if self.first is None:
            self.first = now
        c, r = self.cell, self.rng
        if c.startswith("loss"):
            return None if r.random() < int(c[4:]) / 100.0 else now
        if c == "bursty10":
            self.bad = (r.random() >= GE_LEAVE_BAD) if self.bad else (r.random() < self.enter_bad)
            return None if r.random() < (GE_BAD_LOSS if self.bad else GE_GOOD_LOSS) else now
        if c.startswith("jitter"):
            return now + r.uniform(0.0, int(c[6:]) / 1000.0)
        if c == "pareto":
            return now + min(PARETO_MAX, PARETO_SCALE * (r.random() ** (-1.0 / PARETO_SHAPE) - 1.0))
        if c == "spike":
            t = now - self.first
            due = now + (SPIKE_DELAY if self.spike_at <= t < self.spike_at + SPIKE_LENGTH else 0.0)
            due = max(due, self.last_out)  # in order: nothing overtakes the held ones
            self.last_out = due
            return due
        return now


class Direction:
    def __init__(self, name, impairment):
        self.name = name
        self.impairment = impairment
        self.received = self.dropped = self.delivered = self.overtaken = 0
        self.max_delay = 0.0
        self.last_sent_index = -1
        self.first_timestamp = None
        self.audio_start = None
        self.first_arrival = None
        self.starts = []  # (arrival s after the first, the audio's start by this packet)

    def arrived(self, data, clock):
        """Keeps the earliest wall-clock time at which the sender's audio
        could have started: each RTP packet's arrival less its timestamp's
        distance from the first one (datagrams that are not RTP ignored)."""
        if not clock or len(data) < 12 or data[0] & 0xC0 != 0x80 or 200 <= data[1] <= 204:  # RTCP
            return
        timestamp = int.from_bytes(data[4:8], "big")
        if self.first_timestamp is None:
            self.first_timestamp = timestamp
        now = time.time()
        start = now - ((timestamp - self.first_timestamp) & 0xFFFFFFFF) / clock
        self.audio_start = start if self.audio_start is None else min(self.audio_start, start)
        if self.first_arrival is None:
            self.first_arrival = now
        self.starts.append((now - self.first_arrival, start))

    def sender_lag(self):
        """How far the sender's audio had fallen behind wall time, per second
        of the call (ms, the least of the second's packets): a sender whose
        clock gave up ticks sends its later audio that much later, and every
        mouth-to-ear figure from then on carries it."""
        if not self.starts:
            return []
        lags = {}
        for at, start in self.starts:
            lag = 1000.0 * (start - self.audio_start)
            lags[int(at)] = min(lags.get(int(at), lag), lag)
        return [round(lags[k], 1) if k in lags else None for k in range(max(lags) + 1)]

    def figures(self):
        return {"received": self.received, "dropped": self.dropped, "delivered": self.delivered,
                "overtaken": self.overtaken, "max_delay_ms": round(1000.0 * self.max_delay, 1),
                "first_packet_audio_unix": self.audio_start, "sender_lag_ms_per_s": self.sender_lag()}


SDP_AUDIO = re.compile(rb"^m=audio (\d+)", re.M)


def rewrite_sdp(message, port):
    """The SIP message with its audio port replaced by `port` (and the
    Content-Length fixed), and the port it named (None without SDP)."""
    head, sep, body = message.partition(b"\r\n\r\n")
    m = SDP_AUDIO.search(body)
    if not sep or not m:
        return message, None
    old = int(m.group(1))
    body = SDP_AUDIO.sub(b"m=audio %d" % port, body, count=1)
    head = re.sub(rb"(?im)^(Content-Length|l):\s*\d+", lambda h: h.group(1) + b": %d" % len(body), head)
    return head + sep + body, old


def main():
    ap = argparse.ArgumentParser(description=__doc__, formatter_class=argparse.RawDescriptionHelpFormatter)
    ap.add_argument("--cell", required=True, choices=CELLS)
    ap.add_argument("--seed", type=int, default=1)
    ap.add_argument("--seconds", type=float, required=True, help="the relay ends after this long")
    ap.add_argument("--spike-at", type=float, default=15.0, help="seconds after the first datagram")
    ap.add_argument("--a-side", type=int, required=True, help="relay port that end A sends to")
    ap.add_argument("--b-side", type=int, required=True, help="relay port that end B sends to")
    ap.add_argument("--a", type=int, help="end A's port (media; learned from SDP with --sip)")
    ap.add_argument("--b", type=int, help="end B's port")
    ap.add_argument("--sip", nargs=4, type=int, metavar=("A_SIDE", "B_SIDE", "A_SIP", "B_SIP"),
                    help="also carry SIP: relay ports for A and B and the ends' SIP ports")
    ap.add_argument("--rtp-clock", type=int, default=0,
                    help="RTP clock rate of the media: the report then says when the senders' audio started")
    ap.add_argument("--report", help="write the figures of both directions here (JSON)")
    opt = ap.parse_args()

    host = "127.0.0.1"
    def bound(port):
        s = socket.socket(socket.AF_INET, socket.SOCK_DGRAM)
        s.bind((host, port))
        s.setblocking(False)
        return s

    media = {"A": bound(opt.a_side), "B": bound(opt.b_side)}
    ends = {"A": (host, opt.a) if opt.a else None, "B": (host, opt.b) if opt.b else None}
    directions = {"A": Direction("A->B", Impairment(opt.cell, opt.seed * 2 + 0, opt.spike_at)),
                  "B": Direction("B->A", Impairment(opt.cell, opt.seed * 2 + 1, opt.spike_at))}
    other = {"A": "B", "B": "A"}
    sip = {}
    if opt.sip:
        sip = {"A": bound(opt.sip[0]), "B": bound(opt.sip[1])}
        sip_ends = {"A": (host, opt.sip[2]), "B": (host, opt.sip[3])}
        relay_media_port = {"A": opt.a_side, "B": opt.b_side}

    queue = []  # (due, order, side to send from, datagram, direction, index)
    order = 0
    stop = [False]
    signal.signal(signal.SIGTERM, lambda *_: stop.__setitem__(0, True))
    end_time = time.monotonic() + opt.seconds
    sockets = list(media.values()) + list(sip.values())
    while not stop[0]:
        now = time.monotonic()
        if now >= end_time:
            break
        timeout = end_time - now
        if queue:
            timeout = min(timeout, max(0.0, queue[0][0] - now))
        readable, _, _ = select.select(sockets, [], [], timeout)
        now = time.monotonic()
        for s in readable:
            while True:
                try:
                    data, source = s.recvfrom(65536)
                except (BlockingIOError, InterruptedError):
                    break
                except OSError:
                    continue  # an ICMP error from an end that is not (yet) listening
                if sip and s in sip.values():
                    side = "A" if s is sip["A"] else "B"
                    # The session description goes on naming the relay's
                    # media socket on the receiver's side; the sender's own
                    # port is where the other direction's media goes.
                    data, port = rewrite_sdp(data, relay_media_port[other[side]])
                    if port:
                        ends[side] = (host, port)
                    try:
                        sip[other[side]].sendto(data, sip_ends[other[side]])
                    except OSError:
                        pass
                    continue
                side = "A" if s is media["A"] else "B"
                if ends[side] is None or sip:
                    ends[side] = source
                d = directions[side]
                d.received += 1
                d.arrived(data, opt.rtp_clock)
                due = d.impairment.fate(now)
                if due is None:
                    d.dropped += 1
                    continue
                heapq.heappush(queue, (due, order, other[side], data, d, d.received - 1, now))
                order += 1
        while queue and queue[0][0] <= now:
            _, _, to, data, d, index, arrived = heapq.heappop(queue)
            if ends[to] is None:
                continue
            try:
                media[to].sendto(data, ends[to])
            except OSError:
                continue
            d.delivered += 1
            d.max_delay = max(d.max_delay, now - arrived)
            if index < d.last_sent_index:
                d.overtaken += 1
            d.last_sent_index = max(d.last_sent_index, index)
    if opt.report:
        with open(opt.report, "w") as f:
            json.dump({"cell": opt.cell, "seed": opt.seed,
                       "A->B": directions["A"].figures(), "B->A": directions["B"].figures()}, f)
    return 0


if __name__ == "__main__":
    sys.exit(main())
