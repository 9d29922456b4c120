// The fixture of the tests that run wav2flash --fit and --prepare: a folder
// of the test's own, and recordings written there through libsndfile.
#ifndef WZC_CLI_TESTING_WAV2FLASH_PREPARE_H_
#define WZC_CLI_TESTING_WAV2FLASH_PREPARE_H_

#include <gtest/gtest.h>

#include <string>

#include "cli/testing/wav2flash.h"
#include "prepare/testing/sndfile.h"

namespace wav2flash::testing {

class Wav2flashPrepareTest : public Wav2flashTest {
 protected:
  // A 16-bit stereo 44.1 kHz file of `seconds`: 440 Hz at half scale in
  // both channels.
  std::string Song(const std::string& name, double seconds,
                   int format = SF_FORMAT_WAV | SF_FORMAT_PCM_16) {
    const std::string path = Path(name);
    EXPECT_EQ(prepare::testing::WriteRecording(
                  path, format, 44100, 2, seconds,
                  [](double t, int) { return 0.5 * prepare::testing::Sine(440, t); }),
              "");
    return path;
  }
};

}  // namespace wav2flash::testing

#endif  // WZC_CLI_TESTING_WAV2FLASH_PREPARE_H_
