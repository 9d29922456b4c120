// Fuzzes the conversion and its inverse together: the image of any input,
// rendered in memory, decodes without a fault to the input's samples (its
// bytes from 44 on, the fill value where it runs out), and compares equal
// to the image of that input.
#include <cstdint>
#include <span>
#include <vector>

#include "convert/decode.h"
#include "convert/flash_image.h"
#include "convert/render.h"
#include "fuzz/check.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data,
                                      std::size_t size) {
  std::span<const std::uint8_t> input(data, size);
  static std::vector<std::uint8_t> image(flash::kImageSize);
  flash::RenderImage(input, 0, image);

  const flash::DecodedImage d = flash::DecodeImage(image);
  FUZZ_CHECK(d.faulty_periods == 0);
  FUZZ_CHECK(d.samples.size() == flash::kSampleCount);
  for (std::size_t i = 0; i < flash::kSampleCount; ++i) {
    const std::size_t at = flash::kHeaderLength + i;
    FUZZ_CHECK(d.samples[i] == (at < size ? data[at] : flash::kFillValue));
  }
  FUZZ_CHECK(flash::CompareWithImageOf(image, input).differing_bytes == 0);
  return 0;
}
