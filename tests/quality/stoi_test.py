#!/usr/bin/env python3
"""The quality benchmark's intelligibility measure (bench/quality/stoi.py)
on signals whose order is known: speech against itself, against other
speech, and under growing noise and clipping. No timing, no network.

  stoi_test.py WORKDIR      (exit 77: numpy/scipy or espeak-ng missing)
"""

import os
import subprocess
import sys
import unittest

HERE = os.path.dirname(os.path.abspath(__file__))
sys.path.insert(0, os.path.join(HERE, os.pardir, os.pardir, "bench", "quality"))

try:
    import numpy as np
    import stoi as stoi_module
except ImportError as e:  # the benchmark's packages are not installed
    print("skipped: %s" % e)
    sys.exit(77)

WORK = None
SENTENCES = [
    "The quick brown fox jumps over the lazy dog near the river bank at dawn.",
    "Seven green boxes stood on the kitchen table beside a jar of honey and bread.",
]


def speech(i):
    """16 kHz mono speech from espeak-ng as float samples in -1..1."""
    path = os.path.join(WORK, "s%d.raw" % i)
    if not os.path.exists(path):
        wav = os.path.join(WORK, "s%d.wav" % i)
        subprocess.run(["espeak-ng", "-v", "en", "-s", "150", "-w", wav, SENTENCES[i]], check=True)
        subprocess.run(["sox", "-q", wav, "-r", "16000", "-c", "1", "-b", "16", "-e", "signed", "-t", "raw", path],
                       check=True)
    return np.fromfile(path, dtype="<i2").astype(np.float64) / 32768.0


class StoiTest(unittest.TestCase):
    def test_identical_signal_scores_one(self):
        x = speech(0)
        self.assertAlmostEqual(stoi_module.stoi(x, x, 16000), 1.0, delta=1e-6)
        # A louder copy is the same speech: the measure normalises the level.
        self.assertAlmostEqual(stoi_module.stoi(x, 0.3 * x, 16000), 1.0, delta=1e-6)

    def test_unrelated_speech_scores_low(self):
        a, b = speech(0), speech(1)
        value = stoi_module.stoi(a, b, 16000)
        self.assertLess(value, 0.5, "other speech scored %.3f" % value)

    def test_more_noise_scores_lower(self):
        x = speech(0)
        rng = np.random.default_rng(7)
        noise = rng.standard_normal(len(x))
        power = np.mean(x ** 2)
        scores = []
        for snr_db in (20, 5, -5):
            gain = np.sqrt(power / 10 ** (snr_db / 10.0))
            scores.append(stoi_module.stoi(x, x + gain * noise, 16000))
        self.assertGreater(scores[0], 0.9, "SNR 20 dB scored %s" % scores)
        self.assertTrue(scores[0] > scores[1] > scores[2], "SNR 20 / 5 / -5 dB scored %s" % scores)

    def test_harder_clipping_scores_lower(self):
        x = speech(0)
        peak = np.max(np.abs(x))
        scores = [stoi_module.stoi(x, np.clip(x, -peak * c, peak * c), 16000) for c in (0.5, 0.05, 0.005)]
        self.assertTrue(scores[0] > scores[1] > scores[2], "clipped at 50 / 5 / 0.5 %% of the peak: %s" % scores)

    def test_silence_between_words_does_not_count(self):
        # Digital silence added around the speech is removed as silent
        # frames in both signals: the score of a degraded copy stays put.
        x = speech(0)
        rng = np.random.default_rng(3)
        y = x + 0.05 * np.max(np.abs(x)) * rng.standard_normal(len(x))
        gap = np.zeros(16000)
        padded = stoi_module.stoi(np.concatenate([gap, x, gap]), np.concatenate([gap, y, gap]), 16000)
        self.assertAlmostEqual(padded, stoi_module.stoi(x, y, 16000), delta=0.02)

    def test_too_short_is_refused(self):
        x = speech(0)[:3000]  # 0.19 s: less than one 384 ms segment
        with self.assertRaises(ValueError):
            stoi_module.stoi(x, x, 16000)


if __name__ == "__main__":
    WORK = sys.argv.pop(1) if len(sys.argv) > 1 else "/tmp/stoi-test"
    os.makedirs(WORK, exist_ok=True)
    for tool in ("espeak-ng", "sox"):
        if subprocess.run(["sh", "-c", "command -v %s" % tool], capture_output=True).returncode:
            print("skipped: %s is not installed" % tool)
            sys.exit(77)
    unittest.main()
