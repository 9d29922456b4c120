#!/usr/bin/python3 -B
"""Compares runs of the intelligibility benchmark (the JSON files of
run.py --json): for each mode that all of them have, the words recognised
and ESTOI per room side by side, then the recordings whose digits moved by
half a digit or more between the first run and each other one.

usage: compare.py FIRST.json OTHER.json...
"""

import json
import sys


def _label(run, path):
    return run.get("label") or path


def main(paths):
    if len(paths) < 2:
        print(__doc__.strip().splitlines()[-1], file=sys.stderr)
        return 2
    runs = []
    for path in paths:
        with open(path) as f:
            runs.append(json.load(f))
    labels = [_label(run, path) for run, path in zip(runs, paths)]
    modes = [m for m in runs[0]["summary"] if all(m in r["summary"] for r in runs)]
    for i, label in enumerate(labels):
        print("[%d] %s (wav2flash %s%s)" % (i + 1, label, runs[i]["wav2flash"],
              (" with " + " ".join(runs[i]["options"])) if runs[i]["options"] else ""))
    print()
    for mode in modes:
        rooms = list(runs[0]["summary"][mode]["levels"])
        print("| %s | %s |" % (mode, " | ".join(rooms)))
        print("|---|" + "---|" * len(rooms))
        for field, title, form in (("words_mean", "words", lambda v: "%.1f %%" % (100 * v)),
                                   ("words_worst", "words, worst", lambda v: "%.1f %%" % (100 * v)),
                                   ("estoi_mean", "ESTOI", lambda v: "%.3f" % v),
                                   ("estoi_worst", "ESTOI, worst", lambda v: "%.3f" % v)):
            for i, run in enumerate(runs):
                levels = run["summary"][mode]["levels"]
                print("| %s [%d] | %s |" % (title, i + 1, " | ".join(
                    form(levels[room][field]) for room in rooms)))
        print()
        first = runs[0]["summary"][mode]["levels"]
        for i, run in enumerate(runs[1:], start=2):
            levels = run["summary"][mode]["levels"]
            for room in rooms:
                before = {e["name"]: e["words"] for e in first[room]["recordings"]}
                for e in levels[room]["recordings"]:
                    if e["name"] in before and abs(e["words"] - before[e["name"]]) >= 0.125:
                        print("  %s, %s: %s %.2f digits [1] -> %.2f [%d]" % (
                            mode, room, e["name"], 4 * before[e["name"]],
                            4 * e["words"], i))
        print()
    return 0


if __name__ == "__main__":
    sys.exit(main(sys.argv[1:]))
