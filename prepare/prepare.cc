#include "prepare/prepare.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <stdexcept>

#include "convert/flash_image.h"
#include "convert/text.h"
#include "prepare/resampler.h"
#include "prepare/voice.h"

namespace prepare {
namespace {

using flash::Quoted;

// Frames decoded per read.
constexpr std::size_t kBlock = 4096;

}  // namespace

Prepared PrepareRecording(Recording& recording, const PrepareOptions& options) {
  if (options.voice && options.rate < kVoiceMinRate) {
    throw std::invalid_argument("--voice needs a rate of at least " +
                                flash::Grouped(static_cast<std::uint64_t>(kVoiceMinRate)) +
                                " Hz");
  }
  Prepared p;
  p.rate = options.rate;
  p.start_seconds = options.start_seconds;
  const double in_rate = recording.rate();
  if (recording.frames()) {
    p.recording_seconds = static_cast<double>(*recording.frames()) / in_rate;
  }
  const auto start_frame =
      static_cast<std::uint64_t>(std::llround(options.start_seconds * in_rate));
  if (start_frame > 0) {
    // Skipped short, it ended there: where its length was not known ahead
    // (a stream that does not tell it), reading to its end told it.
    const std::uint64_t skipped = recording.Skip(start_frame);
    if (skipped < start_frame) {
      throw RecordingError(
          Quoted(recording.name()) + " lasts " +
          flash::Seconds(static_cast<double>(skipped) / in_rate) +
          ": there is nothing from " + flash::Seconds(options.start_seconds) +
          " on");
    }
  }

  // Decode and resample until the image is full or the recording ends.
  // The samples that are not finite are counted in the frames that the
  // image takes, not in those decoded past them for the resampler's filter:
  // one read ends at the last of those frames, and the count is taken there.
  //
  // With --voice the silence at the start is left out as it comes: until
  // the first sound only the last few milliseconds before it are kept (and
  // the first image's worth, in case no sound ever comes), and the image
  // is filled from there on, so the frames the image takes begin later.
  const double frames_per_sample = in_rate / options.rate;
  auto taken_frames = static_cast<std::uint64_t>(
      std::ceil(flash::kSampleCount * frames_per_sample));
  // The count of samples that are not finite starts after those skipped,
  // and with --voice after those of the reads that gave only silence.
  std::uint64_t counted_from = recording.non_finite();
  Resampler resampler(in_rate, options.rate);
  std::vector<float> block(kBlock), out, head;
  out.reserve(flash::kSampleCount + kBlock);
  const std::size_t lead = static_cast<std::size_t>(
      std::lround(kVoiceLeadSeconds * options.rate));
  bool sound = !options.voice;  // found the first sound, or not looking
  std::size_t trimmed = 0;      // samples left out before out[0]
  std::uint64_t head_non_finite = 0;  // counted while `head` filled
  bool ended = false;
  std::uint64_t read = 0;
  while (out.size() < flash::kSampleCount || !sound) {
    std::size_t want = kBlock;
    if (sound && read < taken_frames) {
      want = static_cast<std::size_t>(
          std::min<std::uint64_t>(want, taken_frames - read));
    }
    const std::uint64_t non_finite_before = recording.non_finite();
    const std::size_t n = recording.ReadMono(std::span(block.data(), want));
    read += n;
    if (!sound || read <= taken_frames) {
      p.non_finite = recording.non_finite() - counted_from;
    }
    const std::size_t before = out.size();
    if (n == 0) {
      ended = true;
      resampler.Flush(&out);
    } else {
      resampler.Process(std::span(block.data(), n), &out);
    }
    if (!sound) {
      const std::size_t first =
          before + FirstSound(std::span(out).subspan(before));
      if (first < out.size()) {
        sound = true;
        const std::size_t cut = first > lead ? first - lead : 0;
        out.erase(out.begin(), out.begin() + static_cast<std::ptrdiff_t>(cut));
        trimmed += cut;
        taken_frames = static_cast<std::uint64_t>(std::ceil(
            static_cast<double>(trimmed + flash::kSampleCount) * frames_per_sample));
        counted_from = non_finite_before;
        p.non_finite = recording.non_finite() - counted_from;
      } else {
        const std::size_t more =
            std::min(out.size() - before, flash::kSampleCount - head.size());
        head.insert(head.end(), out.begin() + static_cast<std::ptrdiff_t>(before),
                    out.begin() + static_cast<std::ptrdiff_t>(before + more));
        if (more > 0) head_non_finite = p.non_finite;
        if (out.size() > lead) {
          const std::size_t cut = out.size() - lead;
          out.erase(out.begin(), out.begin() + static_cast<std::ptrdiff_t>(cut));
          trimmed += cut;
        }
      }
    }
    if (ended) break;
  }
  if (!sound) {
    // Nothing but silence: nothing is trimmed, the image holds its start,
    // and a full image is taken as one without --voice is.
    out = std::move(head);
    trimmed = 0;
    p.non_finite = head_non_finite;
    if (out.size() == flash::kSampleCount) ended = false;
  }
  if (out.size() > flash::kSampleCount) {
    out.resize(flash::kSampleCount);
    ended = false;
  }
  std::size_t trimmed_end = 0;
  if (options.voice && ended && sound) {
    // The recording ends within the image: its silence at the end goes too.
    const std::size_t tail = static_cast<std::size_t>(
        std::lround(kVoiceTailSeconds * options.rate));
    const std::size_t last = std::min(out.size(), LastSound(out) + tail);
    trimmed_end = out.size() - last;
    out.resize(last);
  }
  const double trimmed_seconds = static_cast<double>(trimmed) / options.rate;
  if (!ended) {
    // What the image holds is a whole image, and the recording goes on
    // unless it ends right there.
    const double remaining =
        p.recording_seconds
            ? *p.recording_seconds - options.start_seconds - trimmed_seconds
            : -1;
    const double held = static_cast<double>(out.size()) / options.rate;
    if (!p.recording_seconds) {
      p.cut = true;
    } else if (remaining - held > 0.5 / options.rate) {
      p.cut = true;
      p.cut_seconds = remaining - held;
    }
  }
  p.taken_seconds = static_cast<double>(out.size()) / options.rate;

  double peak = 0;
  for (const float v : out) peak = std::max(peak, static_cast<double>(std::fabs(v)));
  if (options.voice) {
    VoiceReport voice;
    voice.trimmed_start_seconds = trimmed_seconds;
    voice.trimmed_end_seconds = static_cast<double>(trimmed_end) / options.rate;
    voice.taken_lufs = Loudness(out, options.rate);
    // Only hiss or hum, or the dither of a silence: lifting that to the
    // loudness of speech would make a roar of it.
    voice.faint = peak < kSoundLevel;
    if (peak > 0 && !voice.faint) ShapeVoice(out, options.rate, kNormalizedPeak / peak);
    p.voice = voice;
  }

  FinishOptions finish;
  finish.rate = options.rate;
  finish.normalize = options.normalize && !options.voice;
  finish.quiet_specks = options.voice;
  p.samples = Finish(out, finish, &p.finish);
  if (options.voice) {
    p.voice->image_lufs = Loudness(p.samples, options.rate);
  }
  if (p.samples.size() % 2 == 1) p.samples.push_back(flash::kFillValue);
  return p;
}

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
