"""The benchmark's recordings: four spoken digits each, made at bench time.

espeak-ng speaks every recording's digits in one of its Klatt voices (the
recogniser's en-us model hears those well, and its other voices poorly even
clean); sox gives each the fault or the format a user's recording may have:
quiet ones, a loud word then a quiet passage, a click, hum and hiss, 16-bit
22,050 Hz, 16-bit stereo 44,100 Hz, 32-bit float 48,000 Hz. The digits,
speed and pitch come from a seeded generator, and sox runs without dither
(-D) and with its noise repeatable (-R), so the same espeak-ng and sox make
the same files every time.

"Six" is left out: through a small speaker nothing above 4 kHz remains, and
without the high band it sounds like "eight".

Beside each recording, its clean speech: the same speech at the same level
and time, without the click, hum or hiss added, as a 32-bit float WAV file
at espeak-ng's rate. ESTOI compares the room signal with it.
"""

import json
import math
import os
import random
import subprocess

import numpy as np

DIGITS = ["zero", "one", "two", "three", "four", "five", "seven", "eight", "nine"]
DIGIT_CHARS = "012345789"

# name, voice, what is done to the speech, the file's format.
#   plain               the speech as espeak-ng speaks it
#   quiet DB            the speech DB dB down
#   loud-quiet DB HISS  the first digit as spoken, the other three DB dB
#                       down, over hiss at HISS dBFS
#   click               a loud click (4 ms at 0.95 of full scale) before
#   click-after         the same click 0.1 s after the speech
#   hum HZ DB           mains hum (HZ and its 3rd and 5th harmonics, each
#                       half the one below) at DB dBFS RMS
#   hiss DB             white noise at DB dBFS RMS
#   quiet-hiss DB HISS  the speech DB dB down over hiss at HISS dBFS
# Formats: 16k (16-bit mono 16,000 Hz), 22k (16-bit mono 22,050 Hz),
# 44k-stereo (16-bit stereo 44,100 Hz, the voice louder on the left),
# 48k-float (32-bit float mono 48,000 Hz).
RECORDINGS = [
    ("klatt-plain", "en+klatt", "plain", "16k"),
    ("klatt2-plain", "en+klatt2", "plain", "16k"),
    ("klatt3-plain", "en+klatt3", "plain", "16k"),
    ("klatt4-plain", "en+klatt4", "plain", "16k"),
    ("klatt-quiet20", "en+klatt", "quiet 20", "16k"),
    ("klatt3-quiet30", "en+klatt3", "quiet 30", "16k"),
    ("klatt2-quiet26", "en+klatt2", "quiet 26", "22k"),
    ("klatt-loud-quiet", "en+klatt", "loud-quiet 18 -44", "16k"),
    ("klatt4-loud-quiet", "en+klatt4", "loud-quiet 14 -40", "44k-stereo"),
    ("klatt2-click", "en+klatt2", "click", "16k"),
    ("klatt3-click-after", "en+klatt3", "click-after", "48k-float"),
    ("klatt-hum50", "en+klatt", "hum 50 -30", "16k"),
    ("klatt4-hum60", "en+klatt4", "hum 60 -36", "22k"),
    ("klatt2-hiss", "en+klatt2", "hiss -42", "16k"),
    ("klatt3-quiet-hiss", "en+klatt3", "quiet-hiss 20 -55", "16k"),
    ("klatt5-22k", "en+klatt5", "plain", "22k"),
    ("klatt-stereo", "en+klatt", "plain", "44k-stereo"),
    ("klatt3-stereo-quiet", "en+klatt3", "quiet 12", "44k-stereo"),
    ("klatt6-float", "en+klatt6", "plain", "48k-float"),
    ("klatt4-float-quiet", "en+klatt4", "quiet 24", "48k-float"),
]

SEED = 22
SPEAKER_RATE = 22050  # what espeak-ng writes


def _run(*command):
    subprocess.run(command, check=True, stdout=subprocess.DEVNULL)


def _sox(*arguments):
    _run("sox", "-D", "-R", *arguments)


def _duration(path):
    out = subprocess.run(["soxi", "-D", path], check=True, capture_output=True,
                         text=True).stdout
    return float(out)


def _say(voice, speed, pitch, text, out, tmp, gap=None):
    raw = os.path.join(tmp, "say.wav")
    gap = ["-g", str(gap)] if gap is not None else []
    _run("espeak-ng", "-v", voice, "-s", str(speed), "-p", str(pitch),
         *gap, "-w", raw, text)
    # 1 dB down: espeak-ng's loudest samples come close to full scale, and
    # resampling would clip them.
    _sox(raw, "-e", "floating-point", "-b", "32", out, "gain", "-1")


def _rms_db(path):
    from scipy.io import wavfile

    _, data = wavfile.read(path)
    return 10.0 * math.log10(float(np.mean(np.asarray(data, dtype=float) ** 2)))


def _noise(kind, seconds, out, tmp):
    """Writes noise of the recording's length at espeak-ng's rate, brought
    to its level in dBFS RMS by its measured RMS."""
    raw = os.path.join(tmp, "noise-raw.wav")
    out_format = ["-e", "floating-point", "-b", "32", "-c", "1", raw]
    words = kind.split()
    if words[0] == "hiss":
        _sox("-r", str(SPEAKER_RATE), "-c", "1", "-n", *out_format,
             "synth", "%.6f" % seconds, "whitenoise", "vol", "0.5")
    else:  # hum HZ DB: the mains frequency, its 3rd and 5th harmonics lower
        # One sine in each of three channels, mixed down to one.
        hz = float(words[1])
        _sox("-r", str(SPEAKER_RATE), "-c", "3", "-n", *out_format,
             "synth", "%.6f" % seconds, "sine", "%g" % hz,
             "sine", "%g" % (3 * hz), "sine", "%g" % (5 * hz),
             "remix", "1v0.5,2v0.25,3v0.125")
    db = float(words[-1])
    _sox(raw, out, "vol", "%.6f" % 10.0 ** ((db - _rms_db(raw)) / 20.0))


def _format(source, kind, out):
    if kind == "16k":
        _sox(source, "-e", "signed-integer", "-b", "16", "-r", "16000", out)
    elif kind == "22k":
        _sox(source, "-e", "signed-integer", "-b", "16", out)
    elif kind == "44k-stereo":
        _sox(source, "-e", "signed-integer", "-b", "16", "-r", "44100", out,
             "remix", "1v1.0", "1v0.6")
    elif kind == "48k-float":
        _sox(source, "-e", "floating-point", "-b", "32", "-r", "48000", out)
    else:
        raise ValueError(kind)


def make_one(name, voice, treatment, kind, folder, tmp):
    rng = random.Random("%d %s" % (SEED, name))
    digits = "".join(rng.choice(DIGIT_CHARS) for _ in range(4))
    speed = rng.randrange(150, 191, 5)
    pitch = rng.randrange(35, 66, 5)
    words = treatment.split()
    loud_seconds = None
    clean = os.path.join(folder, name + ".clean.wav")
    mixed = os.path.join(tmp, name + ".mixed.wav")
    speech = os.path.join(tmp, name + ".speech.wav")

    if words[0] == "loud-quiet":
        first = os.path.join(tmp, "first.wav")
        rest = os.path.join(tmp, "rest.wav")
        rest_down = os.path.join(tmp, "rest-down.wav")
        # The quiet passage is spoken with long gaps (-g 30, about 300 ms)
        # and begins 300 ms after the loud word: its pauses are long enough
        # to measure the background in them.
        _say(voice, speed, pitch, digits[0], first, tmp)
        _say(voice, speed, pitch, " ".join(digits[1:]), rest, tmp, gap=30)
        _sox(rest, rest_down, "vol", "-%sdB" % words[1], "pad", "0.3", "0")
        _sox(first, rest_down, speech)
        loud_seconds = _duration(first)
    else:
        _say(voice, speed, pitch, " ".join(digits), speech, tmp)
        if words[0] in ("quiet", "quiet-hiss"):
            down = os.path.join(tmp, "down.wav")
            _sox(speech, down, "vol", "-%sdB" % words[1])
            os.replace(down, speech)

    if words[0] in ("click", "click-after"):
        # A 4 ms click at 0.95 of full scale: before the speech, with 50 ms
        # of silence before the click and 250 ms between it and the speech;
        # or 100 ms after the speech, with 50 ms of silence after it. The
        # clean speech has silence of the same length in the click's place.
        before, after = ("0.05", "0.25") if words[0] == "click" else ("0.1", "0.05")
        click = os.path.join(tmp, "click.wav")
        gap = os.path.join(tmp, "gap.wav")
        synth = ["-n", "-r", str(SPEAKER_RATE), "-c", "1", "-e",
                 "floating-point", "-b", "32"]
        _sox(*synth, click, "synth", "0.004", "sine", "300", "vol", "0.95",
             "pad", before, after)
        _sox(*synth, gap, "synth", "0.004", "sine", "300", "vol", "0",
             "pad", before, after)
        if words[0] == "click":
            _sox(gap, speech, clean)
            _sox(click, speech, mixed)
        else:
            _sox(speech, gap, clean)
            _sox(speech, click, mixed)
    else:
        _sox(speech, clean)
        noise = None
        if words[0] in ("hum", "hiss"):
            noise = " ".join(words)
        elif words[0] in ("loud-quiet", "quiet-hiss"):
            noise = "hiss " + words[2]
        if noise:
            noise_file = os.path.join(tmp, "noise.wav")
            _noise(noise, _duration(clean), noise_file, tmp)
            # -v 1 for each: sox's mix otherwise scales each input by 1/2.
            _sox("-m", "-v", "1", clean, "-v", "1", noise_file, mixed)
        else:
            _sox(clean, mixed)

    recording = os.path.join(folder, name + ".wav")
    _format(mixed, kind, recording)
    return {
        "name": name,
        "voice": voice,
        "treatment": treatment,
        "format": kind,
        "digits": [DIGITS[DIGIT_CHARS.index(c)] for c in digits],
        "speed": speed,
        "pitch": pitch,
        "recording": recording,
        "clean": clean,
        "seconds": round(_duration(clean), 3),
        # Where the loud word ends, in a loud word then a quiet passage:
        # the pauses after it belong to the quiet passage.
        "loud_seconds": loud_seconds,
    }


def make_all(folder):
    """Makes every recording in FOLDER (made anew each time) and returns
    their descriptions, also written to FOLDER/recordings.json."""
    os.makedirs(folder, exist_ok=True)
    tmp = os.path.join(folder, "tmp")
    os.makedirs(tmp, exist_ok=True)
    made = []
    for name, voice, treatment, kind in RECORDINGS:
        made.append(make_one(name, voice, treatment, kind, folder, tmp))
    for entry in os.listdir(tmp):
        os.remove(os.path.join(tmp, entry))
    os.rmdir(tmp)
    with open(os.path.join(folder, "recordings.json"), "w") as out:
        json.dump(made, out, indent=1)
    return made
