// Preparing a recording for the gadget: the part of it that an image holds,
// as plain 8-bit unsigned mono samples at the gadget's rate.
//
//   recording (any format libsndfile reads, any channels and rate)
//     -> from --start on: decoded (NaN as silence, infinity as full scale),
//        each frame the mean of its channels
//     -> resampled to the gadget's rate (libsoxr, very high quality)
//     -> with --voice: silence trimmed at both ends (more is decoded to
//        fill the image after a silent start), high-passed, brought to a
//        loudness target, compressed and limited (voice.h)
//     -> cut at the image's 21,846 samples
//     -> faded in and out, normalised if asked, 8 bits with TPDF dither
//
// Only what the image needs is decoded: the time it takes does not grow
// with the length of the recording.
//
// Each of these stages stands on its own in stages.h.
#ifndef WZC_PREPARE_PREPARE_H_
#define WZC_PREPARE_PREPARE_H_

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "prepare/finish.h"
#include "prepare/recording.h"

namespace prepare {

struct PrepareOptions {
  double rate = 8000;  // the gadget's, in hertz
  bool normalize = false;
  bool voice = false;        // prepared for speech on a small speaker
  double start_seconds = 0;  // where in the recording the image begins
};

// What --voice did, in the loudness that libebur128 measures (LUFS): of
// the part of the recording that the image takes, as it came from the
// resampler, and of the image's samples as the gadget plays them.
struct VoiceReport {
  double taken_lufs = 0;   // -HUGE_VAL when too quiet to measure
  double image_lufs = 0;
  double trimmed_start_seconds = 0;  // silence left out at the start
  double trimmed_end_seconds = 0;    // and at the end of what was taken
  // Nothing in what was taken reaches the level of sound (voice.h): it is
  // left as it is, not lifted to the loudness of speech.
  bool faint = false;
};

struct Prepared {
  // At most kSampleCount samples at `rate`, and always an even count: one
  // sample of silence (128) completes an odd one, so that a WAV file of
  // them needs no pad byte. Empty for a recording with nothing from the
  // start on.
  std::vector<std::uint8_t> samples;
  double rate = 8000;
  // The recording's length in seconds, when known.
  std::optional<double> recording_seconds;
  double start_seconds = 0;
  // Seconds of the recording the samples hold.
  double taken_seconds = 0;
  // The recording went on past what the image holds; by `cut_seconds`
  // when its length is known.
  bool cut = false;
  std::optional<double> cut_seconds;
  // Samples (of any channel) in what the image takes that were not
  // finite: NaN, taken as silence, and infinities, taken as full scale.
  std::uint64_t non_finite = 0;
  FinishReport finish;
  std::optional<VoiceReport> voice;  // with --voice
};

// Throws RecordingError when the recording cannot be read or resampled, or
// when it ends before `start_seconds`:
// "'<name>' lasts 3.000 s: there is nothing from 5.000 s on".
Prepared PrepareRecording(Recording& recording, const PrepareOptions& options);

// One line each (no newline): how much was cut, the samples that were not
// finite, the clipped samples, a recording that holds no sound at all.
std::vector<std::string> PrepareWarnings(const Prepared& prepared,
                                         const std::string& name);

// What is told unless -q, and is never a warning: one line each (no
// newline), as how loud --voice found the recording and made the image.
std::vector<std::string> PrepareNotes(const Prepared& prepared,
                                      const std::string& name);

}  // namespace prepare

#endif  // WZC_PREPARE_PREPARE_H_
