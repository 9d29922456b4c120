#include "prepare/stages.h"

#include <algorithm>
#include <cmath>
#include <optional>
#include <span>

#include "convert/flash_image.h"
#include "convert/text.h"
#include "prepare/finish.h"
#include "prepare/voice.h"

namespace prepare {
namespace {

// The frames that `samples` samples at the gadget's rate are made of.
std::uint64_t FramesOf(std::size_t samples, double frames_per_sample) {
  return static_cast<std::uint64_t>(
      std::ceil(static_cast<double>(samples) * frames_per_sample));
}

}  // namespace

void SkipToStart(Recording& recording, double start_seconds) {
  const double rate = recording.rate();
  const auto start_frame =
      static_cast<std::uint64_t>(std::llround(start_seconds * rate));
  if (start_frame == 0) return;
  // Skipped short, it ended there: where its length was not known ahead
  // (a stream that does not tell it), reading to its end told it.
  const std::uint64_t skipped = recording.Skip(start_frame);
  if (skipped < start_frame) {
    throw RecordingError(flash::Quoted(recording.name()) + " lasts " +
                         flash::Seconds(static_cast<double>(skipped) / rate) +
                         ": there is nothing from " +
                         flash::Seconds(start_seconds) + " on");
  }
}

Resampled::Resampled(Recording& recording, double rate)
    : recording_(recording), resampler_(recording.rate(), rate), block_(kBlock) {}

bool Resampled::Read(std::size_t frames, std::vector<float>* out) {
  const std::size_t n =
      recording_.ReadMono(std::span(block_.data(), std::min(frames, kBlock)));
  frames_ += n;
  if (n == 0) {
    resampler_.Flush(out);
    return false;
  }
  resampler_.Process(std::span(block_.data(), n), out);
  return true;
}

StartTrim::StartTrim(double rate)
    : lead_(static_cast<std::size_t>(std::lround(kVoiceLeadSeconds * rate))) {}

bool StartTrim::Take(std::vector<float>& samples, std::size_t from) {
  const std::size_t first = from + FirstSound(std::span(samples).subspan(from));
  if (first < samples.size()) {
    found_ = true;
    Drop(samples, first > lead_ ? first - lead_ : 0);
    return false;
  }
  const std::size_t more =
      std::min(samples.size() - from, flash::kSampleCount - head_.size());
  const auto begin = samples.begin() + static_cast<std::ptrdiff_t>(from);
  head_.insert(head_.end(), begin, begin + static_cast<std::ptrdiff_t>(more));
  if (samples.size() > lead_) Drop(samples, samples.size() - lead_);
  return more > 0;
}

void StartTrim::Drop(std::vector<float>& samples, std::size_t count) {
  samples.erase(samples.begin(), samples.begin() + static_cast<std::ptrdiff_t>(count));
  trimmed_ += count;
}

Taken TakeSamples(Recording& recording, const PrepareOptions& options) {
  const double frames_per_sample = recording.rate() / options.rate;
  Resampled resampled(recording, options.rate);
  std::optional<StartTrim> trim;
  if (options.voice) trim.emplace(options.rate);
  Taken t;
  t.samples.reserve(flash::kSampleCount + kBlock);
  // The frames the image takes, and where the count of those not finite
  // starts: after those skipped, and with --voice at the read that found
  // the first sound (before it, what the head holds is counted aside).
  std::uint64_t taken_frames = FramesOf(flash::kSampleCount, frames_per_sample);
  std::uint64_t counted_from = recording.non_finite();
  std::uint64_t head_non_finite = 0;
  const auto looking = [&trim] { return trim && !trim->found(); };
  while (t.samples.size() < flash::kSampleCount || looking()) {
    const bool was_looking = looking();
    std::size_t want = kBlock;
    if (!was_looking && resampled.frames() < taken_frames) {
      want = static_cast<std::size_t>(
          std::min<std::uint64_t>(want, taken_frames - resampled.frames()));
    }
    const std::uint64_t non_finite_before = recording.non_finite();
    const std::size_t from = t.samples.size();
    t.ended = !resampled.Read(want, &t.samples);
    if (was_looking || resampled.frames() <= taken_frames) {
      t.non_finite = recording.non_finite() - counted_from;
    }
    if (was_looking) {
      const bool head_took = trim->Take(t.samples, from);
      if (trim->found()) {
        taken_frames =
            FramesOf(trim->trimmed() + flash::kSampleCount, frames_per_sample);
        counted_from = non_finite_before;
        t.non_finite = recording.non_finite() - counted_from;
      } else if (head_took) {
        head_non_finite = t.non_finite;
      }
    }
    if (t.ended) break;
  }
  if (looking()) {
    // Nothing but silence: nothing is trimmed, the image holds its start,
    // and a full image is taken as one without --voice is.
    t.samples = std::move(trim->head());
    t.sound = false;
    t.non_finite = head_non_finite;
    if (t.samples.size() == flash::kSampleCount) t.ended = false;
  } else if (trim) {
    t.trimmed = trim->trimmed();
  }
  return t;
}

std::size_t TrimEnd(std::vector<float>& samples, double rate) {
  const auto tail = static_cast<std::size_t>(std::lround(kVoiceTailSeconds * rate));
  const std::size_t last = std::min(samples.size(), LastSound(samples) + tail);
  const std::size_t trimmed = samples.size() - last;
  samples.resize(last);
  return trimmed;
}

void CutToImage(Taken& taken, const PrepareOptions& options, Prepared* p) {
  std::vector<float>& samples = taken.samples;
  if (samples.size() > flash::kSampleCount) {
    samples.resize(flash::kSampleCount);
    taken.ended = false;
  }
  // The recording ends within the image: with --voice its silence at the
  // end goes too.
  const std::size_t trimmed_end =
      options.voice && taken.ended && taken.sound ? TrimEnd(samples, options.rate) : 0;
  const double trimmed_seconds = static_cast<double>(taken.trimmed) / options.rate;
  if (!taken.ended) {
    // What the image holds is a whole image, and the recording goes on
    // unless it ends right there.
    const double remaining =
        p->recording_seconds
            ? *p->recording_seconds - options.start_seconds - trimmed_seconds
            : -1;
    const double held = static_cast<double>(samples.size()) / options.rate;
    if (!p->recording_seconds) {
      p->cut = true;
    } else if (remaining - held > 0.5 / options.rate) {
      p->cut = true;
      p->cut_seconds = remaining - held;
    }
  }
  p->taken_seconds = static_cast<double>(samples.size()) / options.rate;
  if (options.voice) {
    VoiceReport voice;
    voice.trimmed_start_seconds = trimmed_seconds;
    voice.trimmed_end_seconds = static_cast<double>(trimmed_end) / options.rate;
    p->voice = voice;
  }
}

void FinishImage(std::vector<float>& samples, const PrepareOptions& options,
                 Prepared* p) {
  if (options.voice) {
    double peak = 0;
    for (const float v : samples) {
      peak = std::max(peak, static_cast<double>(std::fabs(v)));
    }
    p->voice->taken_lufs = Loudness(samples, options.rate);
    // Only hiss or hum, or the dither of a silence: lifting that to the
    // loudness of speech would make a roar of it.
    p->voice->faint = peak < kSoundLevel;
    if (peak > 0 && !p->voice->faint) {
      ShapeVoice(samples, options.rate, kNormalizedPeak / peak);
    }
  }
  FinishOptions finish;
  finish.rate = options.rate;
  finish.normalize = options.normalize && !options.voice;
  finish.quiet_specks = options.voice;
  p->samples = Finish(samples, finish, &p->finish);
  if (options.voice) p->voice->image_lufs = Loudness(p->samples, options.rate);
  if (p->samples.size() % 2 == 1) p->samples.push_back(flash::kFillValue);
}

}  // namespace prepare
