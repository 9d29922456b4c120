// Preparing a recording for the gadget: the part of it that an image holds,
// as plain 8-bit unsigned mono samples at the gadget's rate.
//
//   recording (any format libsndfile reads, any channels and rate)
//     -> from --start on: decoded (NaN as silence, infinity as full scale),
//        each frame the mean of its channels
//     -> resampled to the gadget's rate (libsoxr, very high quality)
//     -> cut at the image's 21,846 samples
//     -> faded in and out, normalised if asked, 8 bits with TPDF dither
//
// Only what the image needs is decoded: the time it takes does not grow
// with the length of the recording.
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
  double start_seconds = 0;  // where in the recording the image begins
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
};

// Throws RecordingError when the recording cannot be read or resampled, or
// when it ends before `start_seconds`:
// "'<name>' lasts 3.000 s: there is nothing from 5.000 s on".
Prepared PrepareRecording(Recording& recording, const PrepareOptions& options);

// One line each (no newline): how much was cut, the samples that were not
// finite, the clipped samples, a recording that holds no sound at all.
std::vector<std::string> PrepareWarnings(const Prepared& prepared,
                                         const std::string& name);

}  // namespace prepare

#endif  // WZC_PREPARE_PREPARE_H_
