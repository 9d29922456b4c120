// Helpers for tests of the image: an independent reference built bit by bit
// from the layout's definition, a fingerprint and a readable comparison.
// Standard library only, so that the fuzz targets take the same reference.
#ifndef WZC_CONVERT_TESTING_IMAGE_H_
#define WZC_CONVERT_TESTING_IMAGE_H_

#include <cstdint>
#include <span>
#include <string>
#include <vector>

namespace flash::testing {

// Image byte `offset` of the image of `input`, bit by bit from the
// layout's definition: bit q of the image (counted from the most
// significant bit of byte 0) is one exactly when (q mod 256) < the value of
// sample (q div 1536), where sample i is input byte 44 + i, or 128 past the
// end of the input.
inline std::uint8_t ReferenceByte(std::span<const std::uint8_t> input,
                                  std::size_t offset) {
  std::uint8_t b = 0;
  for (std::size_t k = 0; k < 8; ++k) {
    const std::size_t q = 8 * offset + k;
    const std::size_t at = 44 + q / 1536;
    const unsigned v = at < input.size() ? input[at] : 128;
    if (q % 256 < v) b |= static_cast<std::uint8_t>(0x80 >> k);
  }
  return b;
}

// The whole image of `input`, 4,194,304 bytes, each as ReferenceByte gives
// it.
inline std::vector<std::uint8_t> ReferenceImage(
    std::span<const std::uint8_t> input) {
  std::vector<std::uint8_t> image(4194304);
  for (std::size_t i = 0; i < image.size(); ++i) image[i] = ReferenceByte(input, i);
  return image;
}

// FNV-1a, 64 bits: a short fingerprint of a whole image or file, for
// tables of the bytes that every build must give.
inline std::uint64_t Fingerprint(std::span<const std::uint8_t> bytes) {
  std::uint64_t h = 0xcbf29ce484222325u;
  for (std::uint8_t b : bytes) h = (h ^ b) * 0x100000001b3u;
  return h;
}

// "" when equal, else where and how the two differ first.
inline std::string Difference(std::span<const std::uint8_t> got,
                              std::span<const std::uint8_t> want) {
  if (got.size() != want.size()) {
    return "size " + std::to_string(got.size()) + ", want " +
           std::to_string(want.size());
  }
  for (std::size_t i = 0; i < got.size(); ++i) {
    if (got[i] != want[i]) {
      return "byte " + std::to_string(i) + " is " + std::to_string(got[i]) +
             ", want " + std::to_string(want[i]);
    }
  }
  return "";
}

}  // namespace flash::testing

#endif  // WZC_CONVERT_TESTING_IMAGE_H_
