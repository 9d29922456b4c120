/*
 * Runs a recording through the preparation stages in a fixed order, and turns the resulting record
 * into lines of text for the user. The stages share the recording's read position and one
 * Prepared, which each fills in further. The warnings and notes are made afterwards from that
 * Prepared alone, so they need neither the recording nor the options.
 */
#include "prepare/prepare.h"

#include <cmath>
#include <cstdio>
#include <stdexcept>

#include "convert/flash_image.h"
#include "convert/text.h"
#include "prepare/stages.h"
#include "prepare/voice.h"

namespace prepare {

using flash::Quoted;

Prepared PrepareRecording(Recording& recording, const PrepareOptions& options) {
  // Checked before anything is read, so that a refused rate takes nothing from a pipe.
  if (options.voice && options.rate < kVoiceMinRate) {
    throw std::invalid_argument("--voice needs a rate of at least " +
                                flash::Grouped(static_cast<std::uint64_t>(kVoiceMinRate)) +
                                " Hz");
  }
  Prepared p;
  p.rate = options.rate;
  p.start_seconds = options.start_seconds;
  // Frames over the recording's own rate, not the gadget's: 220,500 frames at 44,100 Hz are 5 s.
  // It stays empty when the length is unknown.
  if (recording.frames()) {
    p.recording_seconds = static_cast<double>(*recording.frames()) / recording.rate();
  }
  // Must come before TakeSamples, which reads on from where this leaves the recording.
  SkipToStart(recording, options.start_seconds);
  Taken taken = TakeSamples(recording, options);
  p.non_finite = taken.non_finite;
  CutToImage(taken, options, &p);
  // Comes after the cut, so that the fade out falls on the last samples kept.
  FinishImage(taken.samples, options, &p);
  return p;
}

// The checks are independent and their lines can add up: a recording of nothing but NaN gives both
// the line on values that are not finite and the one on silence.
std::vector<std::string> PrepareWarnings(const Prepared& p,
                                         const std::string& name) {
  std::vector<std::string> w;
  const std::string file = Quoted(name);
  // With --voice the image holds the recording from the end of the
  // silence it trimmed at the start on.
  const double start =
      p.start_seconds + (p.voice ? p.voice->trimmed_start_seconds : 0);
  const std::string from = " from " + flash::Seconds(start) + " on";
  if (p.cut && p.cut_seconds) {
    w.push_back(file + " lasts " + flash::Seconds(*p.recording_seconds) +
                ", the image takes " + flash::Seconds(p.taken_seconds) +
                " of it" + from + ": " + flash::Seconds(*p.cut_seconds) +
                " are cut");
  } else if (p.cut) {
    w.push_back(file + " goes on past the " + flash::Seconds(p.taken_seconds) +
                " the image takes of it" + from + ": the rest is cut");
  }
  if (p.non_finite > 0) {
    w.push_back(file + " holds " + flash::Grouped(p.non_finite) +
                (p.non_finite == 1 ? " sample that is" : " samples that are") +
                " not finite (NaN or infinity) in what the image takes: NaN "
                "is taken as silence, infinity as full scale");
  }
  if (p.finish.clipped > 0) {
    w.push_back(file + " is louder than full scale: " +
                flash::Grouped(p.finish.clipped) + " of its samples in the image " +
                (p.finish.clipped == 1 ? "is" : "are") +
                " clipped (--normalize scales it to fit)");
  }
  // Tested before `faint`, so that complete silence with --voice gets one line, not two.
  if (p.finish.peak == 0) {
    w.push_back(file + " holds no sound" + from + ": the image is silence");
  } else if (p.voice && p.voice->faint) {
    w.push_back(file + " holds nothing louder than -40 dBFS" + from +
                ": --voice leaves it as quiet as it is");
  }
  return w;
}

std::vector<std::string> PrepareNotes(const Prepared& p,
                                      const std::string& name) {
  std::vector<std::string> notes;
  if (p.voice) {
    const VoiceReport& v = *p.voice;
    // Called only for finite loudness, so it never prints an infinity; -27.34 becomes "-27.3
    // LUFS".
    auto lufs = [](double l) {
      char s[48];
      std::snprintf(s, sizeof s, "%.1f LUFS", l);
      return std::string(s);
    };
    // The part taken, from where its trimmed start lies in the recording.
    std::string note =
        Quoted(name) + ": " + flash::ShortSeconds(p.taken_seconds) + " from " +
        flash::ShortSeconds(p.start_seconds + v.trimmed_start_seconds) + " on";
    const bool taken = std::isfinite(v.taken_lufs);
    const bool image = std::isfinite(v.image_lufs);
    // Loudness is measured over 0.4 s at least.
    const char* unmeasured = p.taken_seconds < kLoudnessBlockSeconds
                                 ? "too short to measure"
                                 : "too quiet to measure";
    // With 0.3 s taken and neither loudness measured, the note ends "is too short to measure, and
    // so is the image".
    note += taken ? " at " + lufs(v.taken_lufs)
                  : std::string(" is ") + unmeasured;
    if (image) {
      note += "; the image plays it at " + lufs(v.image_lufs);
    } else {
      note += taken ? std::string("; the image is ") + unmeasured
                    : ", and so is the image";
    }
    notes.push_back(note);
  }
  return notes;
}

}  // namespace prepare
