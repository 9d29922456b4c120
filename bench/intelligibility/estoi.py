"""ESTOI, the extended short-time objective intelligibility measure of
Jensen and Taal (2016, "An algorithm for predicting the intelligibility of
speech masked by modulated noise maskers", IEEE/ACM TASLP 24(11)).

Both signals at 10 kHz; frames of 256 samples (Hann window, half overlap),
a 512-point FFT; 15 one-third octave bands from 150 Hz; frames of the clean
signal more than 40 dB below its loudest removed from both; segments of 30
frames (384 ms). In every segment the band envelopes (rows) are brought to
zero mean and unit norm, then the spectra of the frames (columns) likewise;
the segment's score is the mean over its frames of the inner product of the
two column vectors, and ESTOI the mean over the segments. Unlike STOI there
is no clipping of the noisy signal: the normalisations make it invariant to
a level and to a spectral tilt per segment.
"""

import numpy as np

RATE = 10000
FRAME = 256
FFT = 512
BANDS = 15
LOWEST = 150.0
SEGMENT = 30
DYNAMIC_RANGE = 40.0


def _third_octave_matrix():
    frequencies = np.linspace(0, RATE, FFT + 1)[: FFT // 2 + 1]
    k = np.arange(BANDS, dtype=float)
    centres = LOWEST * 2.0 ** (k / 3.0)
    low = LOWEST * 2.0 ** ((2 * k - 1) / 6.0)
    high = LOWEST * 2.0 ** ((2 * k + 1) / 6.0)
    matrix = np.zeros((BANDS, len(frequencies)))
    for i in range(BANDS):
        lo = np.argmin((frequencies - low[i]) ** 2)
        hi = np.argmin((frequencies - high[i]) ** 2)
        matrix[i, lo:hi] = 1.0
    return matrix, centres


_BANDS_MATRIX, CENTRES = _third_octave_matrix()
_WINDOW = np.hanning(FRAME + 2)[1:-1]


def _frames(x):
    hop = FRAME // 2
    count = max(0, (len(x) - FRAME) // hop + 1)
    index = np.arange(FRAME)[None, :] + hop * np.arange(count)[:, None]
    return x[index] * _WINDOW


def _overlap_add(frames):
    hop = FRAME // 2
    if len(frames) == 0:
        return np.zeros(0)
    out = np.zeros((len(frames) - 1) * hop + FRAME)
    for i, frame in enumerate(frames):
        out[i * hop : i * hop + FRAME] += frame
    return out


def remove_silent_frames(clean, degraded):
    """Drops the frames where the clean signal is more than 40 dB below its
    loudest frame, from both, and joins what is left by overlap-add."""
    x = _frames(clean)
    y = _frames(degraded)
    energy = 20 * np.log10(np.linalg.norm(x, axis=1) + np.finfo(float).eps)
    keep = energy > np.max(energy) - DYNAMIC_RANGE if len(energy) else energy
    return _overlap_add(x[keep]), _overlap_add(y[keep])


def _band_envelopes(x):
    spectrum = np.fft.rfft(_frames(x), n=FFT, axis=1)
    return np.sqrt(_BANDS_MATRIX @ (np.abs(spectrum) ** 2).T)  # bands x frames


def _normalise(m, axis):
    m = m - np.mean(m, axis=axis, keepdims=True)
    norm = np.linalg.norm(m, axis=axis, keepdims=True)
    return m / (norm + np.finfo(float).eps)


def estoi(clean, degraded):
    """ESTOI of DEGRADED against CLEAN, both at 10 kHz and of one length
    (the longer is cut). Near 1 for the same signal, falling as noise
    covers it; a signal too short for one segment gives NaN."""
    n = min(len(clean), len(degraded))
    clean = np.asarray(clean[:n], dtype=float)
    degraded = np.asarray(degraded[:n], dtype=float)
    clean, degraded = remove_silent_frames(clean, degraded)
    x = _band_envelopes(clean)
    y = _band_envelopes(degraded)
    frames = x.shape[1]
    if frames < SEGMENT:
        return float("nan")
    scores = []
    for m in range(SEGMENT, frames + 1):
        xs = _normalise(_normalise(x[:, m - SEGMENT : m], 1), 0)
        ys = _normalise(_normalise(y[:, m - SEGMENT : m], 1), 0)
        scores.append(np.sum(xs * ys) / SEGMENT)
    return float(np.mean(scores))
