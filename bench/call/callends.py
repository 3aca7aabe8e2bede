"""How the call benchmarks start the two ends of a loopback call: ours
(two voicecall processes) and the reference peer (two baresip processes),
shared by bench/call/callbench.py (CPU) and bench/quality/quality.py
(speech quality through an impairment relay)."""

import os
import subprocess
import time


def sh(args, **kw):
    return subprocess.run(args, check=True, **kw)


def espeak_wav(text, path, voice="en", words_per_minute=150, gain_db=-3):
    """`text` spoken by espeak-ng into `path`: 16 kHz mono 16 bit, peaks at
    `gain_db` dBFS."""
    raw = path + ".raw.wav"
    sh(["espeak-ng", "-v", voice, "-s", str(words_per_minute), "-w", raw, text])
    sh(["sox", "-q", raw, "-r", "16000", "-c", "1", "-b", "16", path, "gain", "-n", str(gain_db)])
    os.remove(raw)
    return path


def build_env(bindir):
    """The environment for a build's programs: its own libraries first (its
    programs find them by RUNPATH, which LD_LIBRARY_PATH overrides), so that
    a copied build runs its own."""
    env = dict(os.environ)
    libdir = os.path.join(bindir, os.pardir, "lib")
    if os.path.isdir(libdir):
        env["LD_LIBRARY_PATH"] = os.path.abspath(libdir)
    return env


def voicecall_args(program, name, local, remote, mic, duration, data_prefix, summary, processing=False,
                   loop=False, wake=None):
    """voicecall's command line for one end: Opus at the channel's 15 kbit/s
    (asking for a rate through SetSendCodec makes the library apply 10000
    bit/s), processing on or off, the call's data (.info, the recording)
    under data_prefix."""
    flag = "on" if processing else "off"
    args = list(program) + ["--name", name,
                            "--local", "127.0.0.1:%d" % local, "--remote", "127.0.0.1:%d" % remote,
                            "--mic", mic, "--duration", "%.1f" % duration,
                            "--ec", flag, "--ns", flag, "--agc", flag,
                            "--data", data_prefix, "--summary", summary]
    if loop:
        args.append("--mic-loop")
    if wake is not None:
        args += ["--wake-ms", str(wake)]
    return args


# Opus 16 kHz mono at 15 kbit/s, complexity 5, like our calls; the
# receive buffer at baresip's own default size. With opus_samplerate 16000
# baresip 1.0 names the codec opus/16000/1, which the accounts ask for.
BARESIP_CONFIG = """poll_method epoll
net_interface 127.0.0.1
sip_listen 127.0.0.1:{sip}
audio_source aufile,{mic}
module_path {modules}
module opus.so
module aufile.so
module_app account.so
module_app menu.so
opus_bitrate 15000
opus_stereo no
opus_sprop_stereo no
opus_complexity 5
opus_samplerate 16000
audio_buffer 20-160
"""


def start_baresip_pair(work, tag, ends, ptime, duration, modules, extra_config="", account_params="",
                       dial=None, log=False, env=None):
    """Two baresip processes, the second calling the first. `ends`: two
    (name, sip port, mic file); `extra_config` goes into both configs,
    `account_params` onto both accounts (";key=value" each); either may
    be a dict by end name. The caller dials `dial` (default: the first
    end's SIP address), in the environment `env`. Returns the
    processes and their config folders."""
    procs, dirs = [], []
    for i, (name, sip, mic) in enumerate(ends):
        d = os.path.join(work, "%s-%s" % (tag, name))
        os.makedirs(d, exist_ok=True)
        with open(os.path.join(d, "config"), "w") as f:
            f.write(BARESIP_CONFIG.format(sip=sip, mic=mic, modules=modules) +
                    (extra_config.get(name, "") if isinstance(extra_config, dict) else extra_config))
        with open(os.path.join(d, "accounts"), "w") as f:
            f.write("<sip:%s@127.0.0.1:%d>;regint=0;ptime=%d;audio_codecs=opus/16000/1;answermode=auto%s\n"
                    % (name.lower(), sip, ptime,
                       account_params.get(name, "") if isinstance(account_params, dict) else account_params))
        args = ["baresip", "-f", d, "-t", "%d" % int(duration + 1)]
        if i == 1:
            args += ["-e", "d %s" % (dial or "sip:a@127.0.0.1:%d" % ends[0][1])]
        out = open(os.path.join(d, "log.txt"), "w") if log else subprocess.DEVNULL
        procs.append(subprocess.Popen(args, stdin=subprocess.DEVNULL, stdout=out, stderr=subprocess.STDOUT, env=env))
        dirs.append(d)
        if i == 0:
            time.sleep(0.3)  # the callee listens before the caller dials
    return procs, dirs
