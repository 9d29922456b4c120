// The stages of PrepareRecording (prepare.h), each on its own:
//
//   SkipToStart   the recording moved on to --start
//   Resampled     its frames decoded and resampled to the gadget's rate, a
//                 read at a time
//   StartTrim     with --voice, the silence before the first sound left out
//                 as the samples come
//   TakeSamples   the two above until the image is full or the recording
//                 ends, and the samples that were not finite in what the
//                 image takes
//   CutToImage    cut at the image's samples; with --voice, the silence at
//                 the end of a recording that ends within them trimmed
//                 (TrimEnd); what was cut, and how much is taken
//   FinishImage   with --voice, the shaping (voice.h) and its loudness; the
//                 fades, normalising and dither (finish.h); an even count
#ifndef WZC_PREPARE_STAGES_H_
#define WZC_PREPARE_STAGES_H_

#include <cstddef>
#include <cstdint>
#include <vector>

#include "prepare/prepare.h"
#include "prepare/recording.h"
#include "prepare/resampler.h"

namespace prepare {

// Frames decoded per read.
inline constexpr std::size_t kBlock = 4096;

// Moves the recording on by `start_seconds` (from its start). Throws
// RecordingError when it ends before:
// "'<name>' lasts 3.000 s: there is nothing from 5.000 s on".
void SkipToStart(Recording& recording, double start_seconds);

// The recording's mono frames from where it stands, decoded and resampled
// to `rate`, a read at a time.
class Resampled {
 public:
  Resampled(Recording& recording, double rate);

  // Decodes up to `frames` frames (at most kBlock) and appends what the
  // resampler gives for them to `out`. At the recording's end it appends
  // what the resampler still holds instead, and returns false.
  bool Read(std::size_t frames, std::vector<float>* out);

  // The frames decoded so far.
  std::uint64_t frames() const { return frames_; }

 private:
  Recording& recording_;
  Resampler resampler_;
  std::vector<float> block_;
  std::uint64_t frames_ = 0;
};

// --voice's trim of the silence before the first sound (FirstSound,
// voice.h), as the samples come: until the first sound only the last
// kVoiceLeadSeconds of them are kept, so that its attack is not cut, and
// the first image's worth is kept aside (the head) in case no sound ever
// comes.
class StartTrim {
 public:
  explicit StartTrim(double rate);

  // Looks at what the last read appended to `samples`, from `from` on
  // (those before it are the silence kept so far). Once the first sound is
  // among them, `samples` begins kVoiceLeadSeconds before it (or where it
  // began) and found() is true; until then `samples` keeps only the last
  // kVoiceLeadSeconds. Returns whether the head took some of them.
  bool Take(std::vector<float>& samples, std::size_t from);

  bool found() const { return found_; }
  // The samples left out before samples[0].
  std::size_t trimmed() const { return trimmed_; }
  // At most kSampleCount samples from the start.
  std::vector<float>& head() { return head_; }

 private:
  void Drop(std::vector<float>& samples, std::size_t count);

  std::size_t lead_;
  bool found_ = false;
  std::size_t trimmed_ = 0;
  std::vector<float> head_;
};

// What TakeSamples took of the recording.
struct Taken {
  // At the gadget's rate, from the first sample the image takes on; may
  // run past the image's kSampleCount.
  std::vector<float> samples;
  // Samples left out before samples[0] (--voice's silence at the start).
  std::size_t trimmed = 0;
  // --voice found a sound (always true without --voice). Without one the
  // samples are the recording's start, and nothing is trimmed.
  bool sound = true;
  // The recording ended within what was read: `samples` runs to its end.
  bool ended = false;
  // Samples (of any channel) that were not finite in the frames the image
  // takes.
  std::uint64_t non_finite = 0;
};

// Decodes and resamples from where the recording stands until the image is
// full or the recording ends; with --voice the silence at the start is
// left out as it comes (StartTrim) and the image filled from the first
// sound on. The samples that are not finite are counted in the frames that
// the image takes, not in those decoded past them for the resampler's
// filter nor in the silence trimmed: a read ends at the last of those
// frames, and the count is taken there.
Taken TakeSamples(Recording& recording, const PrepareOptions& options);

// The samples past the last sound (LastSound, voice.h) but for
// kVoiceTailSeconds, so that its decay is not cut: removed, and counted.
std::size_t TrimEnd(std::vector<float>& samples, double rate);

// Cuts `taken` at the image's kSampleCount samples; with --voice, when the
// recording ends within them, its silence at the end goes too. Sets in `p`
// what was cut of the recording (`cut`, `cut_seconds`, from its
// `recording_seconds` and `start_seconds`), the seconds taken and, with
// --voice, the trims in `voice`.
void CutToImage(Taken& taken, const PrepareOptions& options, Prepared* p);

// Makes p->samples of what was taken: with --voice shaped and its
// loudness measured before and after (p->voice, from CutToImage); faded,
// normalised where asked, and dithered to 8 bits; an odd count made even
// with one sample of silence.
void FinishImage(std::vector<float>& samples, const PrepareOptions& options,
                 Prepared* p);

}  // namespace prepare

#endif  // WZC_PREPARE_STAGES_H_
