#include "prepare/prepare.h"

#include <cmath>

#include "convert/flash_image.h"
#include "convert/text.h"
#include "prepare/resampler.h"

namespace prepare {
namespace {

using flash::Quoted;

// Frames decoded per read.
constexpr std::size_t kBlock = 4096;

}  // namespace

Prepared PrepareRecording(Recording& recording, const PrepareOptions& options) {
  Prepared p;
  p.rate = options.rate;
  p.start_seconds = options.start_seconds;
  const double in_rate = recording.rate();
  if (recording.frames()) {
    p.recording_seconds = static_cast<double>(*recording.frames()) / in_rate;
  }
  const auto start_frame =
      static_cast<std::uint64_t>(std::llround(options.start_seconds * in_rate));
  if (start_frame > 0 && recording.Skip(start_frame) < start_frame) {
    const std::string length =
        p.recording_seconds ? flash::Seconds(*p.recording_seconds) : "less";
    throw RecordingError(Quoted(recording.name()) + " lasts " + length +
                         ": there is nothing from " +
                         flash::Seconds(options.start_seconds) + " on");
  }

  // Decode and resample until the image is full or the recording ends.
  Resampler resampler(in_rate, options.rate);
  std::vector<float> block(kBlock), out;
  out.reserve(flash::kSampleCount + kBlock);
  bool ended = false;
  while (out.size() < flash::kSampleCount) {
    const std::size_t n = recording.ReadMono(block);
    if (n == 0) {
      ended = true;
      resampler.Flush(&out);
      break;
    }
    resampler.Process(std::span(block.data(), n), &out);
  }
  if (out.size() > flash::kSampleCount) {
    out.resize(flash::kSampleCount);
    ended = false;
  }
  if (!ended) {
    // What the image holds is a whole image, and the recording goes on
    // unless it ends right there.
    const double remaining =
        p.recording_seconds ? *p.recording_seconds - options.start_seconds : -1;
    const double held = static_cast<double>(out.size()) / options.rate;
    if (!p.recording_seconds) {
      p.cut = true;
    } else if (remaining - held > 0.5 / options.rate) {
      p.cut = true;
      p.cut_seconds = remaining - held;
    }
  }
  p.taken_seconds = static_cast<double>(out.size()) / options.rate;

  FinishOptions finish;
  finish.rate = options.rate;
  finish.normalize = options.normalize;
  p.samples = Finish(out, finish, &p.finish);
  if (p.samples.size() % 2 == 1) p.samples.push_back(flash::kFillValue);
  return p;
}

std::vector<std::string> PrepareWarnings(const Prepared& p,
                                         const std::string& name) {
  std::vector<std::string> w;
  const std::string file = Quoted(name);
  const std::string from = " from " + flash::Seconds(p.start_seconds) + " on";
  if (p.cut && p.cut_seconds) {
    w.push_back(file + " lasts " + flash::Seconds(*p.recording_seconds) +
                ", the image takes " + flash::Seconds(p.taken_seconds) +
                " of it" + from + ": " + flash::Seconds(*p.cut_seconds) +
                " are cut");
  } else if (p.cut) {
    w.push_back(file + " goes on past the " + flash::Seconds(p.taken_seconds) +
                " the image takes of it" + from + ": the rest is cut");
  }
  if (p.finish.clipped > 0) {
    w.push_back(file + " is louder than full scale: " +
                flash::Grouped(p.finish.clipped) + " of its samples in the image " +
                (p.finish.clipped == 1 ? "is" : "are") +
                " clipped (--normalize scales it to fit)");
  }
  if (p.finish.peak == 0) {
    w.push_back(file + " holds no sound" + from + ": the image is silence");
  }
  return w;
}

}  // namespace prepare
