// Resampling a mono stream with libsoxr at its very high quality (a linear
// phase filter, 175 dB stopband), its delay taken out, so that output sample
// i is the input's sound at time i / out_rate. Streams: input goes in by
// pieces, and output comes out as far as the input reaches.
#ifndef WZC_PREPARE_RESAMPLER_H_
#define WZC_PREPARE_RESAMPLER_H_

#include <span>
#include <vector>

namespace prepare {

class Resampler {
 public:
  // Throws RecordingError when libsoxr refuses the rates.
  Resampler(double in_rate, double out_rate);
  ~Resampler();
  Resampler(const Resampler&) = delete;
  Resampler& operator=(const Resampler&) = delete;

  // Takes `in` and appends to `out` the output it gives so far.
  void Process(std::span<const float> in, std::vector<float>* out);
  // The input has ended: appends the rest of the output.
  void Flush(std::vector<float>* out);

 private:
  struct Soxr;
  Soxr* soxr_ = nullptr;  // null when the rates are equal: a copy
};

}  // namespace prepare

#endif  // WZC_PREPARE_RESAMPLER_H_
