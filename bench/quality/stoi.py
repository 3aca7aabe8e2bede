"""Short-time objective intelligibility (STOI) of a degraded speech signal
against its clean reference, after Taal, Hendriks, Heusdens and Jensen,
"An Algorithm for Intelligibility Prediction of Time-Frequency Weighted
Noisy Speech", IEEE TASLP 19(7), 2011.

The steps, as the paper gives them:
  1. both signals resampled to 10 kHz;
  2. silent frames dropped: 256-sample Hann frames at 50 % overlap whose
     energy is more than 40 dB below the loudest frame of the reference,
     the same frames taken out of both signals, which are rebuilt by
     overlap-add;
  3. a short-time spectrum of 256-sample frames (zero-padded to 512 points,
     50 % overlap), grouped into 15 one-third-octave bands, the lowest
     centred at 150 Hz;
  4. for every band and every run of 30 frames (384 ms) ending at each
     frame: the degraded envelope scaled to the reference's energy and
     clipped at a signal-to-distortion ratio of -15 dB, then correlated
     with the reference envelope;
  5. the mean of all these correlations.
1 means the degraded signal keeps the reference's envelopes exactly.
"""

import numpy as np
from scipy.signal import resample_poly

RATE = 10000
FRAME = 256
FFT = 512
BANDS = 15
LOWEST_CENTRE = 150.0
SEGMENT = 30
BETA_DB = -15.0
DYNAMIC_RANGE_DB = 40.0
EPS = np.finfo(np.float64).eps


def _window():
    # A symmetric Hann window without its two zero end points.
    return np.hanning(FRAME + 2)[1:-1]


def _frames(x):
    hop = FRAME // 2
    count = 1 + (len(x) - FRAME) // hop if len(x) >= FRAME else 0
    index = np.arange(FRAME)[None, :] + hop * np.arange(count)[:, None]
    return x[index] * _window()[None, :]


def _overlap_add(frames):
    hop = FRAME // 2
    out = np.zeros((len(frames) - 1) * hop + FRAME) if len(frames) else np.zeros(0)
    for i, f in enumerate(frames):
        out[i * hop:i * hop + FRAME] += f
    return out


def remove_silent_frames(x, y):
    """Both signals without the frames where the reference is more than
    40 dB below its loudest frame."""
    fx, fy = _frames(x), _frames(y)
    energy = 20.0 * np.log10(np.linalg.norm(fx, axis=1) + EPS)
    keep = energy > energy.max() - DYNAMIC_RANGE_DB if len(energy) else np.zeros(0, bool)
    return _overlap_add(fx[keep]), _overlap_add(fy[keep])


def third_octave_bands():
    """(15 x 257) matrix that sums the FFT bins of each band."""
    freq = np.linspace(0, RATE, FFT + 1)[:FFT // 2 + 1]
    k = np.arange(BANDS)
    centre = LOWEST_CENTRE * 2.0 ** (k / 3.0)
    low = centre * 2.0 ** (-1.0 / 6.0)
    high = centre * 2.0 ** (1.0 / 6.0)
    matrix = np.zeros((BANDS, len(freq)))
    for j in range(BANDS):
        lo = int(np.argmin(np.abs(freq - low[j])))
        hi = int(np.argmin(np.abs(freq - high[j])))
        matrix[j, lo:hi] = 1.0
    return matrix


def _envelopes(x):
    spectrum = np.fft.rfft(_frames(x), n=FFT, axis=1)  # frames x bins
    return np.sqrt(third_octave_bands() @ (np.abs(spectrum) ** 2).T)  # bands x frames


def stoi(reference, degraded, rate):
    """STOI of `degraded` against `reference`, both sampled at `rate` and of
    the same length (the longer one is cut). Raises ValueError when less
    than one 384 ms segment of speech remains."""
    x = np.asarray(reference, dtype=np.float64)
    y = np.asarray(degraded, dtype=np.float64)
    n = min(len(x), len(y))
    x, y = x[:n], y[:n]
    if rate != RATE:
        g = np.gcd(int(rate), RATE)
        x = resample_poly(x, RATE // g, int(rate) // g)
        y = resample_poly(y, RATE // g, int(rate) // g)
    x, y = remove_silent_frames(x, y)
    X, Y = _envelopes(x), _envelopes(y)
    frames = X.shape[1]
    if frames < SEGMENT:
        raise ValueError("too little speech for STOI: %d frames, %d needed" % (frames, SEGMENT))
    clip = 1.0 + 10.0 ** (-BETA_DB / 20.0)
    # Every run of 30 frames ending at frame m, all bands at once:
    # shape (segments, bands, 30).
    index = np.arange(SEGMENT)[None, :] + np.arange(frames - SEGMENT + 1)[:, None]
    xs = X[:, index].transpose(1, 0, 2)
    ys = Y[:, index].transpose(1, 0, 2)
    alpha = np.linalg.norm(xs, axis=2, keepdims=True) / (np.linalg.norm(ys, axis=2, keepdims=True) + EPS)
    yn = np.minimum(alpha * ys, xs * clip)
    xc = xs - xs.mean(axis=2, keepdims=True)
    yc = yn - yn.mean(axis=2, keepdims=True)
    num = np.sum(xc * yc, axis=2)
    den = np.linalg.norm(xc, axis=2) * np.linalg.norm(yc, axis=2) + EPS
    return float(np.mean(num / den))
