"""Integrated loudness in LUFS after ITU-R BS.1770-4, of one channel at any
rate, as libebur128 measures it (and with it the note of --voice).

The K-weighting (a high shelf of +4 dB above about 1.7 kHz, then a
high-pass at about 38 Hz) is made for the rate from its analogue prototype,
in the form that gives the standard's coefficients at 48 kHz; then blocks of
400 ms every 100 ms, the absolute gate at -70 LUFS and the relative one
10 LU below the mean of the blocks it leaves.
"""

import math

import numpy as np
from scipy import signal


def _k_weighting(rate):
    f0, gain, q = 1681.974450955533, 3.999843853973347, 0.7071752369554196
    k = math.tan(math.pi * f0 / rate)
    vh = 10.0 ** (gain / 20.0)
    vb = vh ** 0.4996667741545416
    a0 = 1.0 + k / q + k * k
    shelf_b = [(vh + vb * k / q + k * k) / a0, 2.0 * (k * k - vh) / a0,
               (vh - vb * k / q + k * k) / a0]
    shelf_a = [1.0, 2.0 * (k * k - 1.0) / a0, (1.0 - k / q + k * k) / a0]

    f0, q = 38.13547087602444, 0.5003270373238773
    k = math.tan(math.pi * f0 / rate)
    a0 = 1.0 + k / q + k * k
    high_b = [1.0, -2.0, 1.0]
    high_a = [1.0, 2.0 * (k * k - 1.0) / a0, (1.0 - k / q + k * k) / a0]
    return (shelf_b, shelf_a), (high_b, high_a)


def integrated(samples, rate):
    """The integrated loudness of SAMPLES (full scale 1.0) in LUFS, or
    -inf when no block passes the absolute gate."""
    (sb, sa), (hb, ha) = _k_weighting(rate)
    weighted = signal.lfilter(hb, ha, signal.lfilter(sb, sa, samples))
    block = int(round(0.4 * rate))
    hop = int(round(0.1 * rate))
    if len(weighted) < block:
        return float("-inf")
    squares = np.concatenate([[0.0], np.cumsum(weighted * weighted)])
    starts = np.arange(0, len(weighted) - block + 1, hop)
    power = (squares[starts + block] - squares[starts]) / block
    with np.errstate(divide="ignore"):
        lufs = -0.691 + 10.0 * np.log10(power)
    passed = power[lufs > -70.0]
    if len(passed) == 0:
        return float("-inf")
    relative = -0.691 + 10.0 * math.log10(np.mean(passed)) - 10.0
    with np.errstate(divide="ignore"):
        passed_lufs = -0.691 + 10.0 * np.log10(passed)
    kept = passed[passed_lufs > relative]
    return -0.691 + 10.0 * math.log10(np.mean(kept))
