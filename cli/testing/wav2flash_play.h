// What the tests of wav2flash --play share: the environment that points
// SDL at its disk driver, and what that driver's file must hold.
#ifndef WZC_CLI_TESTING_WAV2FLASH_PLAY_H_
#define WZC_CLI_TESTING_WAV2FLASH_PLAY_H_

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <optional>
#include <string>
#include <utility>
#include <vector>

namespace wav2flash::testing {

// The samples of the device's buffer that wav2flash asks SDL for.
inline constexpr std::size_t kPlayBuffer = 512;

// Sets variables of the environment that wav2flash inherits, and puts
// back what they were when it goes.
class Environment {
 public:
  Environment() = default;
  Environment(const Environment&) = delete;
  Environment& operator=(const Environment&) = delete;
  void Set(const std::string& name, const std::string& value) {
    const char* was = std::getenv(name.c_str());
    before_.emplace_back(name, was == nullptr ? std::nullopt
                                              : std::optional<std::string>(was));
    Put(name, value);
  }
  ~Environment() {
    for (auto it = before_.rbegin(); it != before_.rend(); ++it) {
      Put(it->first, it->second);
    }
  }

 private:
  static void Put(const std::string& name, const std::optional<std::string>& value) {
#ifdef _WIN32
    // An empty value takes the variable away.
    _putenv_s(name.c_str(), value.value_or("").c_str());
#else
    if (value) {
      setenv(name.c_str(), value->c_str(), 1);
    } else {
      unsetenv(name.c_str());
    }
#endif
  }
  std::vector<std::pair<std::string, std::optional<std::string>>> before_;
};

// Whether `got`, what SDL's disk driver wrote, is `want` in whole buffers:
// after any buffers of silence that SDL plays before the device starts,
// `want`, then silence (128) to the end.
inline ::testing::AssertionResult PlayedIs(const std::vector<std::uint8_t>& got,
                                           const std::vector<std::uint8_t>& want) {
  constexpr std::size_t kBuffer = kPlayBuffer;
  if (got.size() % kBuffer != 0) {
    return ::testing::AssertionFailure()
           << got.size() << " bytes, not whole buffers of " << kBuffer;
  }
  std::size_t start = 0;
  while (start < got.size() &&
         std::all_of(got.begin() + start, got.begin() + start + kBuffer,
                     [](std::uint8_t b) { return b == 128; })) {
    start += kBuffer;
  }
  if (got.size() - start < want.size() + (kBuffer - want.size() % kBuffer) % kBuffer) {
    return ::testing::AssertionFailure()
           << got.size() << " bytes, silence up to byte " << start
           << ", too few for the " << want.size() << " samples";
  }
  const auto mismatch = std::mismatch(want.begin(), want.end(), got.begin() + start);
  if (mismatch.first != want.end()) {
    return ::testing::AssertionFailure()
           << "sample " << (mismatch.first - want.begin()) << " is "
           << int{*mismatch.second} << ", not " << int{*mismatch.first};
  }
  const auto after = got.begin() + start + want.size();
  const auto loud =
      std::find_if(after, got.end(), [](std::uint8_t b) { return b != 128; });
  if (loud != got.end()) {
    return ::testing::AssertionFailure()
           << "byte " << (loud - got.begin()) << " past the samples is "
           << int{*loud} << ", not silence";
  }
  return ::testing::AssertionSuccess();
}

}  // namespace wav2flash::testing

#endif  // WZC_CLI_TESTING_WAV2FLASH_PLAY_H_
