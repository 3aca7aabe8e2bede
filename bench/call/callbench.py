#!/usr/bin/env python3
"""Side-by-side CPU benchmark of one call end.

Runs, in N alternating rounds, the same loopback call (two processes, one
speech file each, Opus 16 kHz mono at 15 kbit/s, complexity 5):

  ours-off   two voicecall processes, no audio processing (the engine's own
             choice of wake: once per packet with these file devices)
  ours-on    two voicecall processes, echo control + noise suppression + gain
  ours30-off the same with the engine waking once per frame (--wake-ms 30)
  ours30-on
  bs-p60     two baresip processes, ptime 60 (when baresip is installed)
  bs-p20     two baresip processes, ptime 20
  wine-off   with --wine-exe: both ends voicecall.exe under Wine (Wine's
  wine-on    server not counted)
  base-off   with --base: the same calls with another build, for a change
  base-on
  L-off      with --variant L=DIR (repeatable): the same calls with the
  L-on       build in DIR, and L-fast-off / L-fast-on its fast clock
  fast-off   callend_fast: the same call end on the engine's fast clock
  fast-on    (the floor that real time is compared with)

For each process it samples /proc/PID/task/*/schedstat (time on a CPU) and
the context switches of every thread over a window of steady call, and its
RSS at the end of the window. Prints min/median/max per end, the ratios to
baresip ptime 60 and to the fast clock taken in the same round, and for our
calls mouth-to-ear and match from callanalyze.
"""

import argparse
import os
import shutil
import signal
import statistics
import subprocess
import sys
import tempfile
import time

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from callends import build_env, espeak_wav, sh, start_baresip_pair, voicecall_args  # noqa: E402

TEXTS = [
    "The performance of a voice call is measured over a steady stretch of speech. "
    "Each end of the call sends what it hears and plays out what it receives. "
    "The codec runs at sixteen kilohertz and fifteen kilobits per second. "
    "Echo control, noise suppression and gain control may be switched on or off. "
    "We count the time that every thread spends on a processor, "
    "and the number of times it goes to sleep and wakes again. "
    "A call that wakes less often leaves more of the machine to other work.",
    "Seven green boxes stood on the kitchen table beside a jar of honey. "
    "Nobody knew who had carried them there during the long winter night. "
    "In the morning the children counted them twice and opened the smallest one. "
    "Inside they found a letter, a silver key and a map of the old harbour. "
    "The map showed a path along the cliffs to a lighthouse that no longer shone. "
    "They packed some bread and apples, put on their boots and left before noon.",
]


def make_speech(work, seconds):
    """Two different speech files of at least `seconds`, 16 kHz mono."""
    paths = []
    for i, text in enumerate(TEXTS):
        one = espeak_wav(text, os.path.join(work, "speech%d-one.wav" % i), "en" if i == 0 else "en-us")
        out = os.path.join(work, "speech%d.wav" % i)
        length = float(subprocess.check_output(["soxi", "-D", one]).decode())
        repeats = max(1, int(seconds / length) + 1)
        sh(["sox", "-q"] + [one] * repeats + [out])
        paths.append(out)
    return paths


def tasks(pid):
    try:
        return os.listdir("/proc/%d/task" % pid)
    except OSError:
        return []


def sample(pid):
    """(ns on a CPU, context switches, {thread: ns}) over the process's threads."""
    cpu = 0
    switches = 0
    threads = {}
    for tid in tasks(pid):
        base = "/proc/%d/task/%s/" % (pid, tid)
        try:
            with open(base + "comm") as f:
                name = "%s/%s" % (f.read().strip(), "main" if tid == str(pid) else "")
            with open(base + "schedstat") as f:
                ns = int(f.read().split()[0])
                cpu += ns
                threads[tid] = (name, ns)
            with open(base + "status") as f:
                for line in f:
                    if line.startswith(("voluntary_ctxt_switches", "nonvoluntary_ctxt_switches")):
                        switches += int(line.split()[1])
        except OSError:
            pass
    return cpu, switches, threads


def rss_kib(pid):
    try:
        with open("/proc/%d/status" % pid) as f:
            for line in f:
                if line.startswith("VmRSS:"):
                    return int(line.split()[1])
    except OSError:
        pass
    return 0


def by_thread(before, after, wall):
    """CPU % per thread, keyed by thread name (the main thread marked)."""
    out = {}
    for tid, (name, ns) in after.items():
        if tid in before:
            out[name] = out.get(name, 0.0) + 100.0 * (ns - before[tid][1]) / (wall * 1e9)
    return out


def measure(pids, settle, window):
    """Per process: CPU %, context switches/s, RSS MiB, threads."""
    time.sleep(settle)
    before = [sample(p) for p in pids]
    t0 = time.monotonic()
    time.sleep(window)
    after = [sample(p) for p in pids]
    wall = time.monotonic() - t0
    out = []
    for p, b, a in zip(pids, before, after):
        out.append({
            "cpu": 100.0 * (a[0] - b[0]) / (wall * 1e9),
            "csw": (a[1] - b[1]) / wall,
            "rss": rss_kib(p) / 1024.0,
            "threads": len(tasks(p)),
            "by_thread": by_thread(b[2], a[2], wall),
        })
    return out


def finish(procs, timeout):
    for p in procs:
        try:
            p.wait(timeout=timeout)
        except subprocess.TimeoutExpired:
            p.send_signal(signal.SIGTERM)
            p.wait(timeout=10)


def find_process(marker, timeout=60.0):
    """The pid of the process whose command line holds `marker` (a Windows
    program under Wine runs as a child of the loader scripts)."""
    end = time.monotonic() + timeout
    while time.monotonic() < end:
        for entry in os.listdir("/proc"):
            if not entry.isdigit():
                continue
            try:
                with open("/proc/%s/cmdline" % entry, "rb") as f:
                    args = f.read().split(b"\0")
                with open("/proc/%s/comm" % entry) as f:
                    comm = f.read().strip()
            except OSError:
                continue
            if comm.endswith(".exe") and marker.encode() in args:
                return int(entry)
        time.sleep(0.1)
    return None


def run_ours(opt, work, speech, processing, tag, bindir=None, wine=False, wake=None):
    bindir = bindir or opt.bin
    duration = opt.settle + opt.window + 1.5
    ends = [("A", 27400, 27402, speech[0]), ("B", 27402, 27400, speech[1])]
    env = build_env(bindir)
    procs = []
    if wine:
        # Both ends voicecall.exe under Wine (cmake/wine-run.sh and its
        # prefix); Windows paths are the same files through drive Z:.
        env["RTVOICE_WINEPREFIX"] = opt.wineprefix
        wine_run = os.path.join(os.path.dirname(os.path.abspath(__file__)), os.pardir, os.pardir,
                                "cmake", "wine-run.sh")
        sh([wine_run, "--init"], env=env)
    for name, local, remote, mic in ends:
        program = [wine_run, opt.wine_exe] if wine else [os.path.join(bindir, "voicecall")]
        args = voicecall_args(program, name, local, remote, mic, duration, os.path.join(work, "%s-%s" % (tag, name)),
                              os.path.join(work, "%s-%s.summary" % (tag, name)), processing, loop=True,
                              wake=wake)
        procs.append(subprocess.Popen(args, stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL, env=env))
    pids = [p.pid for p in procs]
    if wine:
        pids = [find_process("127.0.0.1:%d" % e[1]) for e in ends]
        if None in pids:
            finish(procs, duration + 60)
            raise RuntimeError("voicecall.exe did not start under Wine")
    figures = measure(pids, opt.settle, opt.window)
    finish(procs, duration + 20)
    analysis = subprocess.run([os.path.join(bindir, "callanalyze"),
                               os.path.join(work, "%s-A.info" % tag), os.path.join(work, "%s-B.info" % tag)],
                              capture_output=True, text=True, env=env)
    delays, matches = [], []
    for line in analysis.stdout.splitlines():
        # "A -> B: mouth-to-ear 75 ms, band-energy match 0.912 (...)"
        try:
            delays.append(float(line.split("mouth-to-ear ")[1].split(" ms")[0]))
            matches.append(float(line.split("match ")[1].split(" ")[0]))
        except (IndexError, ValueError):
            pass
    for f in figures:
        f["m2e"] = statistics.mean(delays) if delays else None
        f["match"] = statistics.mean(matches) if matches else None
    return figures


def run_baresip(opt, work, speech, ptime, tag):
    # Without a player module baresip still decodes every packet (playout
    # would need a sound card): both ends capture, encode, send, receive and
    # decode, like ours with the recording going to a file.
    ends = [("A", 27500, speech[0]), ("B", 27510, speech[1])]
    duration = opt.settle + opt.window + 1.5
    procs, _ = start_baresip_pair(work, tag, ends, ptime, duration, opt.baresip_modules)
    figures = measure([p.pid for p in procs], opt.settle, opt.window)
    finish(procs, duration + 20)
    for f in figures:
        f["m2e"] = None
        f["match"] = None
    return figures


def run_fast(opt, work, speech, processing, tag, bindir=None):
    bindir = bindir or opt.bin
    env = build_env(bindir)
    out = subprocess.check_output([os.path.join(bindir, "callend_fast"), speech[0], "%d" % opt.window,
                                   "on" if processing else "off", "15000",
                                   os.path.join(work, "%s.recv.wav" % tag)], env=env).decode()
    cpu = float(out.split()[1])
    return [{"cpu": cpu, "csw": None, "rss": None, "threads": None, "m2e": None, "match": None, "by_thread": {}}]


def spread(values, digits=2):
    values = [v for v in values if v is not None]
    if not values:
        return "-"
    fmt = "%%.%df" % digits
    return (fmt + " (" + fmt + "-" + fmt + ")") % (statistics.median(values), min(values), max(values))


def main():
    ap = argparse.ArgumentParser(description=__doc__, formatter_class=argparse.RawDescriptionHelpFormatter)
    ap.add_argument("--bin", required=True, help="folder with voicecall, callanalyze, callend_fast")
    ap.add_argument("--rounds", type=int, default=4)
    ap.add_argument("--settle", type=float, default=3.0, help="seconds of call before the window")
    ap.add_argument("--window", type=float, default=20.0, help="seconds of steady call measured")
    ap.add_argument("--only", default="", help="comma-separated subset of the cases")
    ap.add_argument("--keep", help="keep the call files in this folder")
    ap.add_argument("--base", help="bin folder of another build, run side by side as base-off/base-on")
    ap.add_argument("--variant", action="append", default=[], metavar="LABEL=DIR",
                    help="bin folder of another build, run side by side as LABEL-off/LABEL-on (repeatable)")
    ap.add_argument("--baresip-modules", default="/usr/lib/baresip/modules")
    ap.add_argument("--wine-exe", help="voicecall.exe of a Windows build: adds wine-off/wine-on")
    ap.add_argument("--wineprefix", default=os.path.join(tempfile.gettempdir(), "callbench-wineprefix"))
    opt = ap.parse_args()

    work = opt.keep or tempfile.mkdtemp(prefix="callbench-")
    os.makedirs(work, exist_ok=True)
    speech = make_speech(work, opt.settle + opt.window + 5)
    cases = [("ours-off", lambda tag: run_ours(opt, work, speech, False, tag)),
             ("ours-on", lambda tag: run_ours(opt, work, speech, True, tag)),
             ("ours30-off", lambda tag: run_ours(opt, work, speech, False, tag, wake=30)),
             ("ours30-on", lambda tag: run_ours(opt, work, speech, True, tag, wake=30))]
    if opt.base:
        # Its own default wake: an older voicecall may not know --wake-ms.
        cases += [("base-off", lambda tag: run_ours(opt, work, speech, False, tag, opt.base)),
                  ("base-on", lambda tag: run_ours(opt, work, speech, True, tag, opt.base))]
    variants = []
    for v in opt.variant:
        label, _, bindir = v.partition("=")
        variants.append(label)
        cases += [("%s-off" % label, lambda tag, d=bindir: run_ours(opt, work, speech, False, tag, d)),
                  ("%s-on" % label, lambda tag, d=bindir: run_ours(opt, work, speech, True, tag, d)),
                  ("%s-fast-off" % label, lambda tag, d=bindir: run_fast(opt, work, speech, False, tag, d)),
                  ("%s-fast-on" % label, lambda tag, d=bindir: run_fast(opt, work, speech, True, tag, d))]
    if opt.wine_exe:
        cases += [("wine-off", lambda tag: run_ours(opt, work, speech, False, tag, wine=True)),
                  ("wine-on", lambda tag: run_ours(opt, work, speech, True, tag, wine=True))]
    if shutil.which("baresip") and os.path.isdir(opt.baresip_modules):
        cases += [("bs-p60", lambda tag: run_baresip(opt, work, speech, 60, tag)),
                  ("bs-p20", lambda tag: run_baresip(opt, work, speech, 20, tag))]
    else:
        print("baresip not installed: no peer figures (apt-get install baresip)")
    cases += [("fast-off", lambda tag: run_fast(opt, work, speech, False, tag)),
              ("fast-on", lambda tag: run_fast(opt, work, speech, True, tag))]
    if opt.only:
        wanted = opt.only.split(",")
        cases = [c for c in cases if c[0] in wanted]

    results = {name: [] for name, _ in cases}  # name -> per round: list of ends
    for r in range(opt.rounds):
        order = cases if r % 2 == 0 else list(reversed(cases))
        for name, run in order:
            ends = run("r%d-%s" % (r, name))
            results[name].append(ends)
            print("round %d %-8s cpu %s  csw/s %s  rss %s MiB%s" % (
                r + 1, name, " ".join("%.2f" % e["cpu"] for e in ends),
                " ".join("%.0f" % e["csw"] if e["csw"] is not None else "-" for e in ends),
                " ".join("%.1f" % e["rss"] if e["rss"] is not None else "-" for e in ends),
                "  mouth-to-ear %.0f ms match %.3f" % (ends[0]["m2e"], ends[0]["match"])
                if ends[0]["m2e"] is not None else ""), flush=True)

    def per_end(name, key):
        return [e[key] for ends in results.get(name, []) for e in ends]

    def round_mean(name, r, key="cpu"):
        return statistics.mean(e[key] for e in results[name][r])

    print()
    print("%d rounds, %.0f s window after %.0f s of call; CPU in %% of one core per end, median (min-max)"
          % (opt.rounds, opt.window, opt.settle))
    print("| case | CPU % per end | context switches/s | RSS MiB | threads | mouth-to-ear ms | match |")
    print("|---|---|---|---|---|---|---|")
    for name, _ in cases:
        print("| %s | %s | %s | %s | %s | %s | %s |" % (
            name, spread(per_end(name, "cpu")), spread(per_end(name, "csw"), 0), spread(per_end(name, "rss"), 1),
            spread(per_end(name, "threads"), 0), spread(per_end(name, "m2e"), 0), spread(per_end(name, "match"), 3)))
    print()
    print("CPU % per thread (median over ends and rounds):")
    for name, _ in cases:
        names = sorted({t for ends in results[name] for e in ends for t in e["by_thread"]})
        if names:
            print("  %-9s " % name + "  ".join(
                "%s %.2f" % (t, statistics.median(e["by_thread"].get(t, 0.0) for ends in results[name] for e in ends))
                for t in names))
    print()
    print("ratios in the same rounds, median (min-max):")
    pairs = [("ours-off", "bs-p60", "cpu"), ("ours-on", "bs-p60", "cpu"),
             ("ours30-off", "bs-p60", "cpu"), ("ours30-on", "bs-p60", "cpu"),
             ("ours-off", "ours30-off", "cpu"), ("ours-on", "ours30-on", "cpu"),
             ("ours30-off", "fast-off", "cpu"), ("ours30-on", "fast-on", "cpu"), ("ours-off", "bs-p20", "cpu"),
             ("ours-on", "bs-p20", "cpu"), ("ours-off", "bs-p60", "csw"), ("ours-off", "bs-p60", "rss"),
             ("ours-off", "fast-off", "cpu"), ("ours-on", "fast-on", "cpu"),
             ("ours-off", "base-off", "cpu"), ("ours-on", "base-on", "cpu"), ("ours-off", "base-off", "csw"),
             ] + [(v + s, "ours" + s, "cpu") for v in variants for s in ("-off", "-on")] + [
             (v + s, v + "-fast" + s, "cpu") for v in variants for s in ("-off", "-on")] + [
             ("wine-off", "ours-off", "cpu"), ("wine-on", "ours-on", "cpu"), ("wine-off", "bs-p60", "cpu")]
    for a, b, key in pairs:
        if a in results and b in results:
            ratios = [round_mean(a, r, key) / round_mean(b, r, key) for r in range(opt.rounds)
                      if round_mean(b, r, key)]
            label = "real-time overhead" if "fast" in b else key
            print("  %-12s / %-12s %-18s %s" % (a, b, label, spread(ratios)))
    if not opt.keep:
        shutil.rmtree(work, ignore_errors=True)
    return 0


if __name__ == "__main__":
    sys.exit(main())
