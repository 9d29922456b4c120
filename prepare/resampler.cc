/*
 * Converts a mono float stream from one sample rate to another, piece by piece, appending to the
 * caller's vector. Process is called for each piece in order, then Flush once to draw out what the
 * filter still holds. With equal rates no soxr state exists and samples pass through unchanged.
 */
#include "prepare/resampler.h"

#include <soxr.h>

#include <cmath>
#include <string>

#include "prepare/recording.h"

namespace prepare {
namespace {

// Output made room for per call, beyond what the input calls for.
constexpr std::size_t kOutputSlack = 1024;

void Check(soxr_error_t error) {
  if (error != nullptr) {
    throw RecordingError(std::string("cannot resample: ") + error);
  }
}

}  // namespace

struct Resampler::Soxr {
  soxr_t soxr = nullptr;
  double ratio = 1;
};

Resampler::Resampler(double in_rate, double out_rate) {
  if (in_rate == out_rate) return;
  auto s = new Soxr;
  s->ratio = out_rate / in_rate;
  const soxr_io_spec_t io = soxr_io_spec(SOXR_FLOAT32_I, SOXR_FLOAT32_I);
  const soxr_quality_spec_t quality = soxr_quality_spec(SOXR_VHQ, 0);
  const soxr_runtime_spec_t runtime = soxr_runtime_spec(1);
  soxr_error_t error = nullptr;
  s->soxr = soxr_create(in_rate, out_rate, 1, &error, &io, &quality, &runtime);
  // The destructor does not run when a constructor throws, so both allocations are released here
  // before Check throws.
  if (error != nullptr) {
    soxr_delete(s->soxr);
    delete s;
    Check(error);
  }
  soxr_ = s;
}

Resampler::~Resampler() {
  if (soxr_ == nullptr) return;
  soxr_delete(soxr_->soxr);
  delete soxr_;
}

void Resampler::Process(std::span<const float> in, std::vector<float>* out) {
  if (soxr_ == nullptr) {
    out->insert(out->end(), in.begin(), in.end());
    return;
  }
  while (!in.empty()) {
    // For 4096 samples from 44100 to 8000 Hz this is 744 + 1024 = 1768.
    const std::size_t room =
        static_cast<std::size_t>(std::ceil(in.size() * soxr_->ratio)) + kOutputSlack;
    const std::size_t at = out->size();
    out->resize(at + room);
    std::size_t used = 0, made = 0;
    Check(soxr_process(soxr_->soxr, in.data(), in.size(), &used,
                       out->data() + at, room, &made));
    // Drops the unused tail, so the next append follows the last real sample.
    out->resize(at + made);
    // Without progress on either side the loop would never end.
    if (used == 0 && made == 0) {
      throw RecordingError("cannot resample: the resampler takes no input");
    }
    in = in.subspan(used);
  }
}

void Resampler::Flush(std::vector<float>* out) {
  if (soxr_ == nullptr) return;
  for (;;) {
    const std::size_t at = out->size();
    out->resize(at + kOutputSlack);
    std::size_t made = 0;
    // Null input tells soxr the stream has ended; calls repeat until one yields nothing.
    Check(soxr_process(soxr_->soxr, nullptr, 0, nullptr, out->data() + at,
                       kOutputSlack, &made));
    out->resize(at + made);
    if (made == 0) return;
  }
}

}  // namespace prepare
