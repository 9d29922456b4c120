#!/usr/bin/python3 -B
"""Checks of the benchmark's own measures, run before every benchmark (and
alone: /usr/bin/python3 bench/intelligibility/check.py). Each line says what
is checked and the figure found; a figure out of its bounds fails the run,
so that the table is never printed from a broken measure.

ESTOI, on speech of the benchmark's voices: the same signal scores 1; white
noise lowers it at every step from 20 dB of SNR down to -10 dB; a level or
a band-wise gain (a gentle equaliser) leaves it near 1, as the
normalisations of its rows and columns make it (Jensen and Taal 2016, a
property that STOI's clipping lacks); other speech scores near 0; speech in
white noise at 0 dB SNR lies in the middle of the scale, and silence added
to both signals changes nothing (silent frames are left out). The loudness: the
K-weighting at 48 kHz has BS.1770's published coefficients, and a 1 kHz
sine at -20 dBFS (of peak) measures -23.0 LUFS, as with libebur128, at
8 kHz and at 48 kHz. The recogniser: the clean speech of the recordings through the
speaker is recognised near 100 %. The scoring of digits: by alignment.
"""

import os
import sys
import tempfile

import numpy as np
from scipy import signal

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))

import estoi  # noqa: E402
import listener  # noqa: E402
import loudness  # noqa: E402
import recordings  # noqa: E402

failures = []


def check(what, value, low, high):
    ok = low <= value <= high
    print("%s %s: %.4f (within %g to %g)" % ("ok  " if ok else "FAIL", what,
                                              value, low, high))
    if not ok:
        failures.append(what)


def speech(voice, text, folder):
    out = os.path.join(folder, "speech.wav")
    recordings._say(voice, 170, 50, text, out, folder)
    from scipy.io import wavfile
    rate, data = wavfile.read(out)
    return signal.resample_poly(data.astype(float), 400, 882)  # 22,050 -> 10,000


def check_estoi(folder):
    clean = speech("en+klatt", "3 8 0 5 7 1", folder)
    other = speech("en+klatt3", "9 2 4 4 1 7", folder)
    rng = np.random.default_rng(7)
    white = rng.standard_normal(len(clean))
    power = np.mean(clean ** 2)

    check("ESTOI of a signal with itself", estoi.estoi(clean, clean), 0.999, 1.0001)
    scores = []
    for snr in (20, 10, 5, 0, -5, -10):
        noisy = clean + white * np.sqrt(power / 10 ** (snr / 10))
        scores.append(estoi.estoi(clean, noisy))
    steps = np.diff(scores)
    print("     ESTOI in white noise at 20, 10, 5, 0, -5, -10 dB SNR: %s" %
          ", ".join("%.3f" % s for s in scores))
    check("ESTOI's largest step up as the noise grows (must be a fall)",
          float(np.max(steps)), -1.0, -0.01)
    check("ESTOI at 0 dB SNR of white noise", scores[3], 0.35, 0.7)
    noisy = clean + white * np.sqrt(power)
    gap = np.zeros(estoi.RATE)
    check("ESTOI at 0 dB SNR with a second of silence added to both, less "
          "that without", estoi.estoi(np.concatenate([clean, gap]),
                                      np.concatenate([noisy, gap])) - scores[3],
          -0.01, 0.01)
    check("ESTOI of a signal at a tenth of its level", estoi.estoi(clean, 0.1 * clean),
          0.999, 1.0001)
    tilt = signal.sosfilt(signal.butter(1, 1000, "highpass", fs=estoi.RATE,
                                        output="sos"), clean) + 0.3 * clean
    check("ESTOI through a gentle equaliser (a tilt of the bands)",
          estoi.estoi(clean, tilt), 0.9, 1.0001)
    check("ESTOI of other speech", estoi.estoi(clean, other[: len(clean)]), -0.2, 0.25)


def check_loudness():
    (sb, sa), (hb, ha) = loudness._k_weighting(48000)
    published = [1.53512485958697, -2.69169618940638, 1.19839281085285,
                 -1.69065929318241, 0.73248077421585, -1.99004745483398,
                 0.99007225036621]
    ours = [sb[0], sb[1], sb[2], sa[1], sa[2], ha[1], ha[2]]
    check("K-weighting at 48 kHz, largest difference from BS.1770's coefficients",
          float(np.max(np.abs(np.array(ours) - published))), 0.0, 1e-6)
    for rate in (8000, 48000):
        # -20 dBFS of peak, as libebur128's test measures it.
        t = np.arange(int(3 * rate)) / rate
        sine = 0.1 * np.sin(2 * np.pi * 1000 * t)
        check("loudness of a 1 kHz sine at -20 dBFS at %d Hz, LUFS" % rate,
              loudness.integrated(sine, rate), -23.1, -22.9)


def check_digits():
    table = [
        (["one", "two", "three", "four"], ["one", "two", "three", "four"], 4),
        (["one", "two", "three", "four"], ["two", "three", "four", "five"], 3),
        (["one", "two", "three", "four"], ["one", "three", "four", "four"], 3),
        (["one", "two", "three", "four"], [], 0),
        (["eight", "eight", "eight", "eight"], ["eight", "nine", "eight", "one"], 2),
    ]
    wrong = [(ref, heard, want) for ref, heard, want in table
             if listener.digits_right(ref, heard) != want]
    check("digits scored by alignment, cases wrong", len(wrong), 0, 0)


def check_recogniser(folder):
    """The clean speech of every recording, peak-normalised at the gadget's
    rate, through the speaker into the silent room: the grammar must get
    nearly every digit, or the benchmark measures the recogniser."""
    from scipy.io import wavfile

    made = recordings.make_all(os.path.join(folder, "recordings"))
    recogniser = listener.Recogniser(folder)
    right = 0
    for r in made:
        rate, x = wavfile.read(r["clean"])
        y = signal.resample_poly(x.astype(float), 160, 441)  # 22,050 -> 8,000
        y = listener.speaker(y / np.max(np.abs(y)))
        words = recogniser.words(listener.recogniser_input(y))
        right += listener.digits_right(r["digits"], words)
    check("digits recognised of the clean speech through the speaker, share",
          right / (4.0 * len(made)), 0.95, 1.0)


def main():
    with tempfile.TemporaryDirectory() as folder:
        check_estoi(folder)
        check_recogniser(folder)
    check_loudness()
    check_digits()
    if failures:
        print("the benchmark's measures failed %d checks" % len(failures))
        return 1
    return 0


if __name__ == "__main__":
    sys.exit(main())
