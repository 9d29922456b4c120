// Fuzzes the decoder with damaged images. The input is
//   byte 0:           n, the count of sample bytes that follow
//   bytes 1 .. n:     the samples of the undamaged image (128 after them)
//   then, 4 bytes each: a 22-bit image offset (little-endian, the top two
//                     bits of the third byte unused) and a mask XORed into
//                     the byte there.
// Properties: the decoder's fault count and first fault are exactly those
// found by comparing the image with the image rendered from the decoded
// samples (so an undamaged slot decodes to its own value without a fault),
// and a slot with at most two of its six periods damaged decodes to its
// undamaged value.
#include <algorithm>
#include <cstdint>
#include <cstring>
#include <set>
#include <stdexcept>
#include <vector>

#include "convert/decode.h"
#include "convert/flash_image.h"
#include "convert/render.h"
#include "fuzz/check.h"

namespace {

using flash::kBytesPerPeriod;
using flash::kBytesPerSlot;
using flash::kHeaderLength;
using flash::kImageSize;
using flash::kSampleCount;

// An input file of the given samples behind a header of zeros.
std::vector<std::uint8_t> InputOf(const std::uint8_t* samples, std::size_t n) {
  std::vector<std::uint8_t> input(kHeaderLength, 0);
  input.insert(input.end(), samples, samples + n);
  return input;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data,
                                      std::size_t size) {
  // Any other size is refused.
  try {
    flash::DecodeImage(std::span(data, size));
    FUZZ_CHECK(size == kImageSize);
  } catch (const std::invalid_argument&) {
  }
  if (size == 0) return 0;

  const std::size_t n = std::min<std::size_t>(data[0], size - 1);
  const std::vector<std::uint8_t> input = InputOf(data + 1, n);
  static std::vector<std::uint8_t> good(kImageSize), image(kImageSize),
      again(kImageSize);
  flash::RenderImage(input, 0, good);
  image = good;
  std::set<std::size_t> touched;  // slots with a patched byte
  for (std::size_t at = 1 + n; at + 4 <= size; at += 4) {
    std::size_t offset = data[at] | data[at + 1] << 8 |
                         (data[at + 2] & 0x3F) << 16;
    image[offset] ^= data[at + 3];
    touched.insert(offset / kBytesPerSlot);
  }

  const flash::DecodedImage d = flash::DecodeImage(image);
  FUZZ_CHECK(d.samples.size() == kSampleCount);

  // Faults, counted afresh against the image of the decoded samples. Only
  // touched slots can hold any; between them the image must be that image
  // already (checked a stretch at a time, which keeps a run fast).
  std::vector<std::uint8_t> decoded_input(kHeaderLength, 0);
  decoded_input.insert(decoded_input.end(), d.samples.begin(),
                       d.samples.end());
  flash::RenderImage(decoded_input, 0, again);
  std::size_t faulty = 0, first = 0, checked = 0;
  auto untouched_equal = [&](std::size_t end) {
    return std::memcmp(&image[checked], &again[checked], end - checked) == 0;
  };
  for (std::size_t slot : touched) {
    const std::size_t begin = slot * kBytesPerSlot;
    const std::size_t end = std::min(begin + kBytesPerSlot, kImageSize);
    FUZZ_CHECK(untouched_equal(begin));
    std::size_t damaged = 0;
    for (std::size_t p = begin; p < end; p += kBytesPerPeriod) {
      damaged += std::memcmp(&image[p], &good[p], kBytesPerPeriod) != 0;
      if (std::memcmp(&image[p], &again[p], kBytesPerPeriod) == 0) continue;
      if (faulty++ == 0) {
        first = p;
        while (image[first] == again[first]) ++first;
      }
    }
    // Majority: up to two damaged periods of six are outvoted; the last
    // slot, of two periods, only when neither is damaged.
    const bool full = end - begin == kBytesPerSlot;
    if (damaged == 0 || (full && damaged <= 2)) {
      FUZZ_CHECK(d.samples[slot] == flash::SampleAt(input, slot));
    }
    checked = end;
  }
  FUZZ_CHECK(untouched_equal(kImageSize));
  FUZZ_CHECK(d.faulty_periods == faulty);
  if (faulty > 0) FUZZ_CHECK(d.first_fault == first);
  return 0;
}
