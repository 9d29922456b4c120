#!/usr/bin/python3 -B
"""How well the speech of wav2flash's images is understood, in a silent room
and in noisy ones: the words an automatic recogniser gets and ESTOI, per way
of preparing the recordings (a mode) and per room.

Every recording (recordings.py) is made into an image by each mode, the
image decoded (wav2flash --decode), played through the gadget's speaker into
each room (listener.py), and the room signal scored: by pocketsphinx with a
grammar of four digits (the digits right, by alignment), and by ESTOI
against the clean speech (estoi.py). Each noisy room is heard with several
stretches of its noise; the silent one once. The figures of the image
itself: its loudness (loudness.py), its share of samples near the ceiling,
and the background in the pauses of a quiet passage after a loud word,
against --normalize's.

The same wav2flash, espeak-ng, sox and pocketsphinx give the same table:
the recordings, the noise and the recogniser's input are all seeded or
fixed, and each utterance gets a fresh decoder.
"""

import argparse
import csv
import json
import math
import multiprocessing
import os
import re
import shutil
import subprocess
import sys
import tempfile

import numpy as np
from scipy import signal
from scipy.io import wavfile

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))

import estoi  # noqa: E402
import listener  # noqa: E402
import loudness  # noqa: E402
import recordings  # noqa: E402

# The hand-made anchor: a sox chain of high-pass, compander and
# normalisation, then --fit. -R makes sox's dither repeatable.
SOX_CHAIN = ["highpass", "250", "norm", "-1", "compand", "0.005,0.12",
             "6:-70,-70,-45,-25,-8,-6", "-2", "-20", "0.003", "norm", "-0.2"]

MODES = {
    "fit": ("--fit", []),
    "normalize": ("--fit --normalize", ["--normalize"]),
    "voice": ("--fit --voice", ["--voice"]),
    "sox": ("sox chain, then --fit", []),
}
MODE_ORDER = ["fit", "normalize", "voice", "sox"]
REFERENCE = "normalize"

CEILING = 120  # |v - 128| at or above it is near the ceiling


def _resample(x, rate_from, rate_to):
    g = math.gcd(int(rate_from), int(rate_to))
    return signal.resample_poly(x, rate_to // g, rate_from // g)


def _read_float(path):
    rate, data = wavfile.read(path)
    if data.dtype == np.uint8:
        data = (data.astype(float) - 128.0) / 128.0
    elif data.dtype == np.int16:
        data = data.astype(float) / 32768.0
    else:
        data = data.astype(float)
    if data.ndim > 1:
        data = data.mean(axis=1)
    return rate, data


def tool_versions():
    """The versions of the tools that make and score the recordings: the
    same versions and the same wav2flash give the same table."""
    packages = ["espeak-ng", "sox", "python3-pocketsphinx", "pocketsphinx-en-us",
                "python3-numpy", "python3-scipy"]
    found = subprocess.run(["dpkg-query", "-W", "-f", "${Package} ${Version}\\n",
                            *packages], capture_output=True, text=True).stdout
    return dict(line.split(" ", 1) for line in found.splitlines() if " " in line)


# --- Making and decoding the images -------------------------------------

def make_image(job):
    """Makes the image of one recording in one mode and decodes it; returns
    the decoded WAV file's path and wav2flash's notes."""
    wav2flash, mode, options, recording, folder = job
    name = recording["name"]
    source = recording["recording"]
    notes = ""
    if mode == "sox":
        source = os.path.join(folder, name + ".sox.wav")
        subprocess.run(["sox", "-R", recording["recording"], "-b16", "-r8000",
                        "-c1", source, *SOX_CHAIN], check=True,
                       capture_output=True)
    image = os.path.join(folder, name + ".bin")
    decoded = os.path.join(folder, name + ".decoded.wav")
    for path in (image, decoded):
        if os.path.exists(path):
            os.remove(path)
    fit = subprocess.run([wav2flash, "--fit", *MODES[mode][1], *options,
                          source, image], capture_output=True, text=True)
    if fit.returncode != 0:
        raise RuntimeError("%s --fit of %s failed: %s" % (mode, name, fit.stderr))
    notes += fit.stderr
    run = subprocess.run([wav2flash, "--decode", image, decoded],
                         capture_output=True, text=True)
    if run.returncode != 0:
        raise RuntimeError("decoding %s failed: %s" % (image, run.stderr))
    os.remove(image)
    return decoded, notes.strip()


# --- The figures of an image --------------------------------------------

def _clean_at_gadget_rate(recording):
    rate, clean = _read_float(recording["clean"])
    return _resample(clean, rate, listener.RATE)


def _aligned_clean(recording, heard):
    """The clean speech at the gadget's rate, moved to where it lies in
    HEARD (the speaker's output) by cross-correlation, cut or padded to its
    length; and the move, in samples."""
    clean = _clean_at_gadget_rate(recording)
    correlation = signal.correlate(heard, clean, mode="full", method="fft")
    lag = int(np.argmax(correlation)) - (len(clean) - 1)
    out = np.zeros(len(heard))
    start, end = max(0, lag), min(len(heard), lag + len(clean))
    if end > start:
        out[start:end] = clean[start - lag : end - lag]
    return out, lag


def _ceiling_share(v):
    sound = np.nonzero(v != 128)[0]
    if len(sound) == 0:
        return 0.0
    part = v[sound[0] : sound[-1] + 1].astype(int)
    return float(np.mean(np.abs(part - 128) >= CEILING))


def _pauses(recording):
    """The pauses of the quiet passage after a loud word, in the clean
    speech at the gadget's rate: stretches of 100 ms or more where it is
    more than 50 dB below its loudest, after the loud word and before the
    last speech, less 20 ms at each side. (start, end) in samples; none for
    a recording without a loud word first."""
    if recording.get("loud_seconds") is None:
        return []
    clean = _clean_at_gadget_rate(recording)
    frame = listener.RATE // 100  # 10 ms
    frames = len(clean) // frame
    energy = np.sqrt(np.mean(clean[: frames * frame].reshape(frames, frame) ** 2,
                             axis=1))
    silent = energy < energy.max() * 10 ** (-50 / 20)
    speech = np.nonzero(~silent)[0]
    last = speech[-1]
    pauses = []
    i = int(recording["loud_seconds"] * listener.RATE) // frame
    while i < last:
        if silent[i]:
            j = i
            while j < last and silent[j]:
                j += 1
            if j - i >= 10:
                pauses.append(((i + 2) * frame, (j - 2) * frame))
            i = j
        else:
            i += 1
    return pauses


def image_figures(job):
    """LUFS, the share near the ceiling and the background in the pauses
    of one decoded image; and the inputs of its scoring."""
    recording, decoded = job
    rate, data = wavfile.read(decoded)
    v = data.astype(np.int16)
    x = (v.astype(float) - 128.0) / 128.0
    heard = listener.speaker(x)
    _, lag = _aligned_clean(recording, heard)
    # Each pause where the image has it (the same pauses in every mode).
    pause_rms = [float(np.sqrt(np.mean(x[max(0, a + lag) : max(0, b + lag)] ** 2)))
                 for a, b in _pauses(recording)]
    # The loudness of the image's sound, from its start to its last sample
    # that is not silence (rounded up to an even count, as the image is
    # made): the samples that wav2flash measures for the note of --voice,
    # and no blocks of the silence that pads the image.
    sound = np.nonzero(v != 128)[0]
    end = sound[-1] + 1 + (sound[-1] + 1) % 2 if len(sound) else 0
    return {
        "lufs": loudness.integrated(x[:end], rate),
        "ceiling": _ceiling_share(v),
        "pause_rms": pause_rms,
        "lag": lag,
    }


# --- Scoring one recording in one room ----------------------------------

_recogniser = None


def _init_worker(folder):
    global _recogniser
    _recogniser = listener.Recogniser(folder)


def score(job):
    recording, decoded, level, stretch = job
    _, data = wavfile.read(decoded)
    x = (data.astype(float) - 128.0) / 128.0
    heard = listener.speaker(x)
    clean, _ = _aligned_clean(recording, heard)
    in_room = listener.room(heard, level, stretch)
    words = _recogniser.words(listener.recogniser_input(in_room))
    right = listener.digits_right(recording["digits"], words)
    value = estoi.estoi(_resample(clean, listener.RATE, estoi.RATE),
                        _resample(in_room, listener.RATE, estoi.RATE))
    return {"words": words, "right": right, "estoi": value}


# --- The table ----------------------------------------------------------

def _mean(values):
    values = [v for v in values if v is not None and not math.isnan(v)]
    return sum(values) / len(values) if values else float("nan")


def summarise(modes, made, images, scores, levels):
    """The figures per mode and level, and per mode."""
    summary = {}
    reference = images.get(REFERENCE)
    for mode in modes:
        per_level = {}
        for level in levels:
            key = listener.level_name(level)
            by_recording = []
            for r in made:
                runs = scores[(mode, r["name"], key)]
                by_recording.append({
                    "name": r["name"],
                    "words": _mean([s["right"] for s in runs]) / 4.0,
                    "estoi": _mean([s["estoi"] for s in runs]),
                })
            worst_words = min(by_recording, key=lambda e: e["words"])
            worst_estoi = min(by_recording, key=lambda e: e["estoi"])
            losses = []
            if mode != REFERENCE and (REFERENCE, made[0]["name"], key) in scores:
                for entry in by_recording:
                    runs = scores[(REFERENCE, entry["name"], key)]
                    ref = _mean([s["right"] for s in runs]) / 4.0
                    losses.append({"name": entry["name"],
                                   "digits": 4.0 * (ref - entry["words"])})
            worst_loss = max(losses, key=lambda e: e["digits"]) if losses else None
            per_level[key] = {
                "words_mean": _mean([e["words"] for e in by_recording]),
                "words_worst": worst_words["words"],
                "words_worst_recording": worst_words["name"],
                "estoi_mean": _mean([e["estoi"] for e in by_recording]),
                "estoi_worst": worst_estoi["estoi"],
                "estoi_worst_recording": worst_estoi["name"],
                "loss_worst_digits": worst_loss["digits"] if worst_loss else None,
                "loss_worst_recording": worst_loss["name"] if worst_loss else None,
                "recordings": by_recording,
            }
        pause_db = []
        if reference is not None and mode != REFERENCE:
            for r in made:
                mine = images[mode][r["name"]]["pause_rms"]
                ref = reference[r["name"]]["pause_rms"]
                for number, (m, n) in enumerate(zip(mine, ref)):
                    pause_db.append({
                        "name": r["name"], "pause": number,
                        "db": 20 * math.log10(max(m, 1e-9) / max(n, 1e-9)),
                    })
        lufs = [images[mode][r["name"]]["lufs"] for r in made]
        summary[mode] = {
            "levels": per_level,
            "lufs_mean": _mean([v for v in lufs if v != float("-inf")]),
            "lufs_min": min(lufs),
            "lufs_max": max(lufs),
            "ceiling_mean": _mean([images[mode][r["name"]]["ceiling"] for r in made]),
            "ceiling_max": max(images[mode][r["name"]]["ceiling"] for r in made),
            "pause_db": pause_db,
            "pause_db_worst": max((p["db"] for p in pause_db), default=None),
        }
    return summary


def note_agreement(images, notes):
    """The largest difference between our loudness of an image and the one
    wav2flash's note gives for it ("the image plays it at -9.4 LUFS"),
    and the count of notes compared."""
    differences = []
    for key, note in notes.items():
        mode, name = key.split(" ", 1)
        found = re.search(r"plays it at (-?[0-9.]+) LUFS", note)
        if found and name in images.get(mode, {}):
            differences.append(abs(float(found.group(1)) - images[mode][name]["lufs"]))
    return (max(differences) if differences else None), len(differences)


def _pct(value):
    return "–" if value is None or math.isnan(value) else "%.1f %%" % (100 * value)


def _num(value, digits=3):
    return "–" if value is None or math.isnan(value) else "%.*f" % (digits, value)


def print_table(modes, levels, summary, out):
    names = [listener.level_name(level) for level in levels]
    head = "| %s | " + " | ".join(names) + " |"
    rule = "|---|" + "---|" * len(names)

    def rows(title, field, form):
        print(head % title, file=out)
        print(rule, file=out)
        for mode in modes:
            cells = [form(summary[mode]["levels"][n][field]) for n in names]
            print("| `%s` | %s |" % (MODES[mode][0], " | ".join(cells)), file=out)
        print(file=out)

    rows("words recognised, mean", "words_mean", _pct)
    rows("words, worst recording", "words_worst", _pct)
    rows("ESTOI, mean", "estoi_mean", _num)
    rows("ESTOI, worst recording", "estoi_worst", _num)
    if any(mode != REFERENCE for mode in modes) and REFERENCE in summary:
        rows("most digits of 4 lost against `--normalize`, one recording",
             "loss_worst_digits", lambda v: _num(v, 2))

    print("| mode | LUFS, mean (least, most) | near the ceiling, mean (most) "
          "| pauses after a loud word, against `--normalize` (worst pause) "
          "| no recording loses more than one digit in four |", file=out)
    print("|---|---|---|---|---|", file=out)
    for mode in modes:
        s = summary[mode]
        losses = [s["levels"][n]["loss_worst_digits"] for n in names]
        if mode == REFERENCE or REFERENCE not in summary:
            check = "–"
        else:
            failed = [n for n, loss in zip(names, losses) if loss is not None and loss > 1.0]
            check = "yes" if not failed else "no (%s)" % ", ".join(failed)
        pause = s["pause_db_worst"]
        print("| `%s` | %.1f (%.1f, %.1f) | %s (%s) | %s | %s |" % (
            MODES[mode][0], s["lufs_mean"], s["lufs_min"], s["lufs_max"],
            _pct(s["ceiling_mean"]), _pct(s["ceiling_max"]),
            "–" if pause is None else "%+.1f dB" % pause, check), file=out)
    print(file=out)


def print_details(modes, levels, made, summary, scores, out):
    """Per mode, every recording's digits right (of 4, the mean over the
    stretches of noise) and ESTOI in each room, and what the recogniser
    heard in the silent room."""
    names = [listener.level_name(level) for level in levels]
    for mode in modes:
        print("| `%s` | %s | heard, silent room |" % (MODES[mode][0], " | ".join(names)),
              file=out)
        print("|---|" + "---|" * (len(names) + 1), file=out)
        for i, r in enumerate(made):
            cells = []
            for n in names:
                entry = summary[mode]["levels"][n]["recordings"][i]
                cells.append("%.2f / %.2f" % (4 * entry["words"], entry["estoi"]))
            heard = " ".join(scores[(mode, r["name"], names[0])][0]["words"])
            print("| %s (%s) | %s | %s |" % (r["name"], " ".join(r["digits"]),
                                             " | ".join(cells), heard), file=out)
        print(file=out)


def write_csv(path, modes, levels, summary):
    with open(path, "w", newline="") as out:
        writer = csv.writer(out)
        writer.writerow(["mode", "room", "recording", "words", "estoi"])
        for mode in modes:
            for level in levels:
                key = listener.level_name(level)
                entry = summary[mode]["levels"][key]
                writer.writerow([mode, key, "(mean)", "%.4f" % entry["words_mean"],
                                 "%.4f" % entry["estoi_mean"]])
                for r in entry["recordings"]:
                    writer.writerow([mode, key, r["name"], "%.4f" % r["words"],
                                     "%.4f" % r["estoi"]])


def main(argv):
    parser = argparse.ArgumentParser(
        description="Scores how well the speech of wav2flash's images is "
        "understood: the words a recogniser gets and ESTOI, per mode and room.")
    parser.add_argument("--wav2flash", default=os.environ.get("WZC_BENCH_WAV2FLASH"),
                        help="the wav2flash to measure")
    parser.add_argument("--mode", action="append", choices=MODE_ORDER,
                        help="a mode to run (again for more; all by default); "
                        "--normalize is always run, as the reference")
    parser.add_argument("--option", action="append", default=[],
                        help="an option given to wav2flash --fit in the modes "
                        "asked for (again for more; --option=--start=0.1 for one "
                        "that begins with a dash), to compare a variant; not to "
                        "the reference --normalize unless it is asked for")
    parser.add_argument("--workers", type=int, default=4,
                        help="processes that score at once (default 4)")
    parser.add_argument("--stretches", type=int, default=4,
                        help="stretches of noise per noisy room (default 4)")
    parser.add_argument("--folder",
                        help="where the recordings and decoded images are made "
                        "and kept (by default a new temporary folder, removed "
                        "after the run)")
    parser.add_argument("--json", help="write every figure to this JSON file")
    parser.add_argument("--csv", help="write the scores per recording to this CSV file")
    parser.add_argument("--details", action="store_true",
                        help="also print every recording's digits and ESTOI per mode and room")
    parser.add_argument("--label", default="", help="a name for this run in the JSON file")
    args = parser.parse_args(argv)
    if not args.wav2flash:
        parser.error("no wav2flash: give --wav2flash or $WZC_BENCH_WAV2FLASH")
    asked = args.mode or MODE_ORDER
    asked = [m for m in MODE_ORDER if m in asked]
    modes = asked if REFERENCE in asked else [REFERENCE] + asked
    levels = listener.LEVELS

    if args.folder:
        folder = args.folder
        os.makedirs(folder, exist_ok=True)
        for sub in ["recordings"] + modes:
            shutil.rmtree(os.path.join(folder, sub), ignore_errors=True)
    else:
        folder = tempfile.mkdtemp(prefix="wzc-intelligibility-")
    try:
        return _run(args, asked, modes, levels, folder)
    finally:
        if not args.folder:
            shutil.rmtree(folder, ignore_errors=True)


def _run(args, asked, modes, levels, folder):
    made = recordings.make_all(os.path.join(folder, "recordings"))

    jobs = []
    for mode in modes:
        mode_folder = os.path.join(folder, mode)
        os.makedirs(mode_folder)
        options = args.option if mode in asked else []
        for r in made:
            jobs.append((args.wav2flash, mode, options, r, mode_folder))
    with multiprocessing.Pool(args.workers, _init_worker, (folder,)) as pool:
        made_images = pool.map(make_image, jobs)
        decoded = {(job[1], job[3]["name"]): result[0]
                   for job, result in zip(jobs, made_images)}
        notes = {"%s %s" % (job[1], job[3]["name"]): result[1]
                 for job, result in zip(jobs, made_images)}
        keys = [(mode, r) for mode in modes for r in made]
        figures = pool.map(image_figures, [(r, decoded[(mode, r["name"])])
                                           for mode, r in keys])
        images = {}
        for (mode, r), f in zip(keys, figures):
            images.setdefault(mode, {})[r["name"]] = f
        score_jobs = []
        for mode in modes:
            for r in made:
                for level in levels:
                    for stretch in range(1 if level is None else args.stretches):
                        score_jobs.append((mode, r, level, stretch))
        results = pool.map(score, [(r, decoded[(mode, r["name"])], level, stretch)
                                   for mode, r, level, stretch in score_jobs],
                           chunksize=4)
    scores = {}
    for (mode, r, level, stretch), result in zip(score_jobs, results):
        result["stretch"] = stretch
        scores.setdefault((mode, r["name"], listener.level_name(level)), []).append(result)

    summary = summarise(modes, made, images, scores, levels)
    print("%d recordings, %d stretch%s of noise per noisy room; wav2flash %s%s" % (
        len(made), args.stretches, "" if args.stretches == 1 else "es", args.wav2flash,
        (" with " + " ".join(args.option)) if args.option else ""))
    versions = tool_versions()
    print(", ".join("%s %s" % item for item in sorted(versions.items())))
    print()
    print_table(modes, levels, summary, sys.stdout)
    if args.details:
        print_details(modes, levels, made, summary, scores, sys.stdout)
    largest, count = note_agreement(images, notes)
    if count:
        print("LUFS against the notes of wav2flash (libebur128) on %d images: "
              "at most %.2f LU apart" % (count, largest))

    if args.json:
        with open(args.json, "w") as out:
            json.dump({
                "label": args.label,
                "wav2flash": args.wav2flash,
                "options": args.option,
                "stretches": args.stretches,
                "versions": versions,
                "recordings": made,
                "summary": summary,
                "images": images,
                "notes": notes,
                "scores": {"%s|%s|%s" % k: v for k, v in scores.items()},
            }, out, indent=1)
    if args.csv:
        write_csv(args.csv, modes, levels, summary)
    return 0


if __name__ == "__main__":
    sys.exit(main(sys.argv[1:]))
