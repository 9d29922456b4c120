// A fixture for tests of the whole conversion through files, and the
// random inputs they use (std::mt19937 gives the same bytes everywhere).
#ifndef WZC_CONVERT_CONVERT_TESTING_H_
#define WZC_CONVERT_CONVERT_TESTING_H_

#include <cstdint>
#include <random>
#include <vector>

#include "convert/file_testing.h"
#include "convert/flash_image.h"

namespace flash::testing {

using Bytes = std::vector<std::uint8_t>;

inline Bytes RandomBytes(std::size_t n, unsigned seed) {
  std::mt19937 rng(seed);
  Bytes b(n);
  for (auto& x : b) x = static_cast<std::uint8_t>(rng());
  return b;
}

class ConvertTest : public FolderTest {
 protected:
  // Converts `input` through files and returns the image written.
  Bytes Convert(const Bytes& input) {
    WriteFile(Path("in.wav"), input);
    ConvertWavToFlashImage(Path("in.wav"), Path("out.bin"));
    return ReadFile(Path("out.bin"));
  }
};

}  // namespace flash::testing

#endif  // WZC_CONVERT_CONVERT_TESTING_H_
