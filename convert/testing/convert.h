// Fixtures for tests of the whole conversion through files and of the
// output writer, and the random inputs they use (std::mt19937 gives the
// same bytes everywhere).
#ifndef WZC_CONVERT_TESTING_CONVERT_H_
#define WZC_CONVERT_TESTING_CONVERT_H_

#include <gtest/gtest.h>

#include <cstdint>
#include <random>
#include <set>
#include <string>
#include <vector>

#include "convert/testing/file.h"
#include "convert/flash_image.h"
#include "convert/testing/image.h"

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

  // Converts `input` to `output`, which must fail with `message`; old.bin,
  // written with `old_output` first, stays as it was and the folder holds
  // the same files as before.
  void ExpectFailureLeavesTheOldOutput(const std::string& input,
                                       const std::string& output,
                                       const std::string& message,
                                       const Bytes& old_output) {
    WriteFile(Path("old.bin"), old_output);
    std::set<std::string> before = Listing();
    try {
      ConvertWavToFlashImage(input, output);
      ADD_FAILURE() << "no error for " << message;
    } catch (const ConvertError& e) {
      EXPECT_EQ(std::string(e.what()), message);
    }
    EXPECT_EQ(ReadFile(Path("old.bin")), old_output) << message;
    EXPECT_EQ(Listing(), before) << message;
  }
};

// A fixture for tests of the output writer: an input of 3,000 bytes of 200
// in the folder, converted to the outputs the tests name.
class OutputTestBase : public FolderTest {
 protected:
  void SetUp() override {
    FolderTest::SetUp();
    input_ = Path("in.wav");
    WriteFile(input_, Bytes(3000, 200));
  }

  // The error text of a conversion, "" when it succeeded.
  std::string Convert(const std::string& output) { return Convert(input_, output); }
  static std::string Convert(const std::string& input, const std::string& output) {
    try {
      ConvertWavToFlashImage(input, output);
    } catch (const ConvertError& e) {
      return e.what();
    }
    return "";
  }

  // The image that conversion gives.
  static Bytes Image() { return ReferenceImage(Bytes(3000, 200)); }

  std::string input_;
};

}  // namespace flash::testing

#endif  // WZC_CONVERT_TESTING_CONVERT_H_
