"""The gadget's listener: its speaker, the room, and the recogniser's ear.

An image is heard as its decoded samples (v - 128) / 128, full scale being
the speaker's loudest, through a small speaker (a 2nd-order Butterworth
high-pass at 500 Hz and a 2nd-order low-pass at 3.5 kHz), in a room with
pink noise at a fixed level against that full scale, or in a silent one.
The speaker's maximum is fixed: a quieter image is heard at a lower
speech-to-noise ratio.

The recogniser (pocketsphinx with its en-us model) is trained on 16 kHz
speech and misses digits when nothing lies above 4 kHz, so the room signal
is resampled to 16 kHz and a fixed faint white noise high-passed at 4.2 kHz
is added, the same in every mode, then given as 16-bit samples with 6 dB of
headroom (16,384 for the full scale). Every utterance gets a fresh decoder:
its noise estimate would otherwise carry over from one utterance to the
next, and a score would depend on their order.
"""

import os

import numpy as np
from scipy import signal

RATE = 8000  # the gadget's rate, that of the decoded image
RECOGNISER_RATE = 16000
# Room noise levels in dBFS RMS against the speaker's full scale; None is
# the silent room.
LEVELS = [None, -40.0, -30.0, -24.0, -18.0]
HIGH_BAND_DBFS = -35.0
INT16_FULL_SCALE = 16384.0
MODEL = "/usr/share/pocketsphinx/model/en-us"

_SPEAKER = np.vstack([
    signal.butter(2, 500.0, "highpass", fs=RATE, output="sos"),
    signal.butter(2, 3500.0, "lowpass", fs=RATE, output="sos"),
])


def level_name(level):
    return "silent" if level is None else "%g dB" % level


def speaker(samples):
    return signal.sosfilt(_SPEAKER, samples)


def pink_noise(length, seed):
    """Pink noise (power falling as 1/f) of LENGTH samples with an RMS of
    1, from a seeded generator: the same seed, the same noise."""
    white = np.random.default_rng(seed).standard_normal(length)
    spectrum = np.fft.rfft(white)
    frequencies = np.fft.rfftfreq(length, 1.0 / RATE)
    shape = np.zeros_like(frequencies)
    shape[1:] = 1.0 / np.sqrt(frequencies[1:])
    pink = np.fft.irfft(spectrum * shape, n=length)
    return pink / np.sqrt(np.mean(pink * pink))


def room(heard, level, stretch):
    """The speaker's output HEARD in a room of LEVEL (None: silent) with
    the noise stretch numbered STRETCH."""
    if level is None:
        return heard
    noise = pink_noise(len(heard), 1000 + stretch)
    return heard + noise * 10.0 ** (level / 20.0)


def _high_band(length):
    white = np.random.default_rng(4200).standard_normal(length)
    sos = signal.butter(8, 4200.0, "highpass", fs=RECOGNISER_RATE, output="sos")
    band = signal.sosfilt(sos, white)
    return band / np.sqrt(np.mean(band * band)) * 10.0 ** (HIGH_BAND_DBFS / 20.0)


_high_band_cache = {}


def recogniser_input(room_signal):
    """The room signal as the recogniser gets it: 16 kHz, the faint high
    band added, 16-bit little-endian bytes."""
    up = signal.resample_poly(room_signal, RECOGNISER_RATE // RATE, 1)
    if len(up) not in _high_band_cache:
        _high_band_cache[len(up)] = _high_band(len(up))
    up = up + _high_band_cache[len(up)]
    ints = np.clip(np.round(up * INT16_FULL_SCALE), -32768, 32767)
    return ints.astype("<i2").tobytes()


GRAMMAR = """#JSGF V1.0;
grammar digits;
<digit> = zero | one | two | three | four | five | seven | eight | nine;
public <number> = <digit> <digit> <digit> <digit>;
"""


class Recogniser:
    """pocketsphinx with a grammar of exactly four digits (no "six")."""

    def __init__(self, folder):
        from pocketsphinx import Decoder  # only where it recognises

        self._decoder_class = Decoder
        grammar = os.path.join(folder, "digits.jsgf")
        if not os.path.exists(grammar):
            with open(grammar + ".%d" % os.getpid(), "w") as out:
                out.write(GRAMMAR)
            os.replace(grammar + ".%d" % os.getpid(), grammar)
        self._grammar = grammar

    def _config(self):
        config = self._decoder_class.default_config()
        config.set_string("-hmm", os.path.join(MODEL, "en-us"))
        config.set_string("-dict", os.path.join(MODEL, "cmudict-en-us.dict"))
        config.set_string("-jsgf", self._grammar)
        config.set_string("-logfn", os.devnull)
        return config

    def words(self, raw):
        decoder = self._decoder_class(self._config())
        decoder.start_utt()
        decoder.process_raw(raw, False, True)
        decoder.end_utt()
        hypothesis = decoder.hyp()
        return hypothesis.hypstr.split() if hypothesis else []


def digits_right(reference, heard):
    """The digits recognised right, by alignment: the length of the longest
    common subsequence of the two lists of words, so that one digit missed
    does not count the ones after it as wrong too."""
    rows = [[0] * (len(heard) + 1) for _ in range(len(reference) + 1)]
    for i, r in enumerate(reference):
        for j, h in enumerate(heard):
            rows[i + 1][j + 1] = (rows[i][j] + 1 if r == h
                                  else max(rows[i][j + 1], rows[i + 1][j]))
    return rows[-1][-1]
