// wav2flash --play on a terminal, stopped by Ctrl-C, and from standard
// input, on POSIX: its standard error is a pseudo-terminal of the test's
// own, and SDL's disk driver stands in for the sound device.
#include <signal.h>
#include <stdlib.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <string>
#include <thread>
#include <vector>

#include "cli/testing/wav2flash.h"
#include "cli/testing/wav2flash_play.h"
#include "convert/flash_image.h"
#include "convert/testing/wav.h"

namespace fs = std::filesystem;

namespace {

using flash::testing::Bytes;
using wav2flash::testing::Result;
using wav2flash::testing::RunWav2flash;

class Wav2flashPlayPosixTest : public wav2flash::testing::Wav2flashTest {
 protected:
  void SetUp() override {
    Wav2flashTest::SetUp();
    env_.Set("SDL_AUDIODRIVER", "disk");
    env_.Set("SDL_DISKAUDIOFILE", Path("played.raw"));
    Bytes samples(flash::kSampleCount, 200);
    Put("samples.wav", flash::testing::PlainWav(samples));
    ASSERT_EQ(RunWav2flash({Path("samples.wav"), Path("image.bin")}).status, 0);
  }
  void TearDown() override {
    if (run_.pid > 0) {
      kill(run_.pid, SIGKILL);
      waitpid(run_.pid, nullptr, 0);
    }
    if (run_.terminal >= 0) close(run_.terminal);
    Wav2flashTest::TearDown();
  }

  // Starts wav2flash --play on the image with its standard error on a
  // pseudo-terminal (raw, so that what it writes arrives unchanged).
  void Start() {
    run_ = wav2flash::testing::StartOnTerminal({WAV2FLASH_PATH, "--play", Path("image.bin")});
    ASSERT_GT(run_.pid, 0);
  }

  // What it wrote on the terminal until it ended, and its exit status.
  std::string Finish(int* status) { return wav2flash::testing::FinishOnTerminal(run_, status); }

  wav2flash::testing::Environment env_;
  wav2flash::testing::OnTerminal run_;
};

// The position, rewritten in place as it plays, from the start to the
// length, and the line ended when it has played.
TEST_F(Wav2flashPlayPosixTest, ShowsThePositionOnATerminal) {
  env_.Set("SDL_DISKAUDIODELAY", "0");
  Start();
  int status = -1;
  const std::string text = Finish(&status);
  EXPECT_EQ(status, 0) << text;
  EXPECT_EQ(text.rfind("\r0.0 / 2.7 s", 0), 0u) << text;
  const std::string end = "\r2.7 / 2.7 s\n";
  ASSERT_GE(text.size(), end.size());
  EXPECT_EQ(text.substr(text.size() - end.size()), end) << text;
  EXPECT_EQ(text.find('\n'), text.size() - 1) << text;
}

// Ctrl-C stops it while it plays, at the pace of the device (a buffer of
// 512 samples every 64 ms): status 130, the position's line ended, and
// less played than the whole.
TEST_F(Wav2flashPlayPosixTest, CtrlCStopsIt) {
  env_.Set("SDL_DISKAUDIODELAY", "64");
  Start();
  // Once the device has started, as a user would hear it.
  for (int i = 0; i < 3000; ++i) {
    std::error_code ec;
    const std::uintmax_t size = fs::file_size(Path("played.raw"), ec);
    if (!ec && size > 0) break;
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  ASSERT_EQ(kill(run_.pid, SIGINT), 0);
  int status = -1;
  const std::string text = Finish(&status);
  EXPECT_EQ(status, 130) << text;
  EXPECT_EQ(text.rfind("\r0.", 0), 0u) << text;
  EXPECT_EQ(text.find('\n'), text.size() - 1) << text;
  EXPECT_EQ(text.find("2.7 / 2.7 s"), std::string::npos) << text;
  EXPECT_LT(fs::file_size(Path("played.raw")), flash::kSampleCount);
}

// ALSA's complaints do not reach standard error past the program: the one
// of the device that does not open is told after SDL's reason, in the
// program's one line. (ALSA's own handler would print "ALSA lib pcm.c:...
// Unknown PCM ..." before it; a machine without a sound card gets eight
// such lines.)
TEST_F(Wav2flashPlayPosixTest, AlsaSaysNothingOfItsOwn) {
  env_.Set("SDL_AUDIODRIVER", "alsa");
  env_.Set("AUDIODEV", "wzc_none");  // the device SDL asks ALSA for
  Result r = RunWav2flash({"--play", Path("image.bin")});
  EXPECT_EQ(r.status, 1);
  const std::string told = "wav2flash: no sound device to play '" + Path("image.bin") + "' on: ";
  const std::string alsa = "; ALSA says: Unknown PCM wzc_none\n";
  EXPECT_EQ(r.err.rfind(told, 0), 0u) << r.err;
  ASSERT_GE(r.err.size(), alsa.size()) << r.err;
  EXPECT_EQ(r.err.substr(r.err.size() - alsa.size()), alsa) << r.err;
  EXPECT_EQ(std::count(r.err.begin(), r.err.end(), '\n'), 1) << r.err;
  EXPECT_FALSE(fs::exists(Path("played.raw")));
}

// Standard input is taken for a recording, even when it holds an image: a
// WAV file plays as --prepare prepares it, an image is no recording.
TEST_F(Wav2flashPlayPosixTest, StandardInputIsARecording) {
  env_.Set("SDL_DISKAUDIODELAY", "0");
  ASSERT_EQ(RunWav2flash({"--prepare", Path("samples.wav"), Path("prepared.wav")}).status,
            0);
  const Bytes prepared = Get("prepared.wav");
  wav2flash::testing::Run piped;
  piped.stdin_bytes = Get("samples.wav");
  Result r = RunWav2flash({"--play", "-"}, piped);
  EXPECT_EQ(r.status, 0) << r.err;
  EXPECT_EQ(r.err, "");
  EXPECT_TRUE(wav2flash::testing::PlayedIs(
      Get("played.raw"), Bytes(prepared.begin() + flash::kHeaderLength, prepared.end())));

  fs::remove(Path("played.raw"));
  piped.stdin_bytes = Get("image.bin");
  r = RunWav2flash({"--play", "-"}, piped);
  EXPECT_EQ(r.status, 1);
  EXPECT_EQ(r.err.rfind("wav2flash: cannot read '-' as a recording: ", 0), 0u) << r.err;
  EXPECT_FALSE(fs::exists(Path("played.raw")));
}

}  // namespace
