// Runs wav2flash --play as a process on every platform, without speakers:
// SDL's disk driver writes what the program hands SDL to a file, which the
// tests compare with what the gadget would play.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <initializer_list>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "cli/testing/rows.h"
#include "cli/testing/wav2flash_play.h"
#include "cli/testing/wav2flash_prepare.h"
#include "cli/testing/wav2flash.h"
#include "convert/decode.h"
#include "convert/flash_image.h"
#include "convert/testing/wav.h"

namespace fs = std::filesystem;

namespace {

using flash::testing::Bytes;
using wav2flash::testing::Result;
using wav2flash::testing::Environment;
using wav2flash::testing::RunWav2flash;

class Wav2flashPlayTest : public wav2flash::testing::Wav2flashPrepareTest {
 protected:
  // SDL plays into the file played.raw, on POSIX as fast as it can.
  void SetUp() override {
    Wav2flashPrepareTest::SetUp();
    env_.Set("SDL_AUDIODRIVER", "disk");
    env_.Set("SDL_DISKAUDIOFILE", Path("played.raw"));
#ifndef _WIN32
    // On Windows SDL 2.26 reads every variable into one buffer of its own,
    // and its disk driver reads the delay there before it opens the file,
    // which would be named "0": the device keeps its pace there, a buffer's
    // time for each buffer.
    env_.Set("SDL_DISKAUDIODELAY", "0");
#endif
  }

  // A WAV file of samples that the gadget takes whole, none of the first
  // ones silence, and its image.
  std::string Image(const std::string& name) {
    Bytes samples(flash::kSampleCount);
    for (std::size_t i = 0; i < samples.size(); ++i) {
      samples[i] = static_cast<std::uint8_t>(i * 37 % 251 + 1);
    }
    Put("samples.wav", flash::testing::PlainWav(samples));
    EXPECT_EQ(RunWav2flash({"-f", Path("samples.wav"), Path(name)}).status, 0);
    return Path(name);
  }

  ::testing::AssertionResult Played(const Bytes& want) {
    return wav2flash::testing::PlayedIs(Get("played.raw"), want);
  }

  Environment env_;
};

// An image, padded or not, plays its decoded samples at any rate of the
// gadget's, and says nothing when standard error is no terminal.
TEST_F(Wav2flashPlayTest, PlaysAnImageAsTheGadgetDoes) {
  const std::string image = Image("image.bin");
  ASSERT_EQ(RunWav2flash({"-f", "--pad-to", "8M", Path("samples.wav"),
                          Path("padded.bin")}).status, 0);
  const Bytes samples = flash::DecodeImage(Get("image.bin")).samples;
  for (const auto& args : std::vector<std::vector<std::string>>{
           {"--play", image},
           {"--play", Path("padded.bin")},
           {"--play", "--rate", "16000", image},
           {image, "--clock", "5644800", "--play"}}) {
    fs::remove(Path("played.raw"));
    Result r = RunWav2flash(args);
    EXPECT_EQ(r.status, 0) << args[1] << r.err;
    EXPECT_EQ(r.err, "") << args[1];
    EXPECT_EQ(r.out, "") << args[1];
    EXPECT_TRUE(Played(samples)) << args[1];
  }
}

// A damaged image plays what the vote of its copies reads, after a
// warning that tells the first fault as --decode tells it.
TEST_F(Wav2flashPlayTest, DamagedImagePlaysTheVoteWithAWarning) {
  Bytes image = flash::testing::ReadFile(Image("image.bin"));
  const Bytes samples = flash::DecodeImage(image).samples;
  image[flash::kBytesPerSlot * 3 + flash::kBytesPerPeriod] ^= 0x01;
  Put("damaged.bin", image);
  const Result decode = RunWav2flash({"--decode", Path("damaged.bin"), Path("out.wav")});
  ASSERT_EQ(decode.status, 1);
  Result r = RunWav2flash({"--play", Path("damaged.bin")});
  EXPECT_EQ(r.status, 0) << r.err;
  EXPECT_EQ(r.err, "wav2flash: warning: " + decode.err.substr(std::string("wav2flash: ").size()));
  EXPECT_TRUE(Played(samples));
}

// A file of a chip's size more than half of whose image's periods are well
// formed is an image read back, however damaged its first sample or its
// padding: it plays what the vote of the copies reads, after a warning that
// says what --decode refuses it for.
TEST_F(Wav2flashPlayTest, AChipReadBackMostlyWellFormedPlaysAsAnImage) {
  const Bytes good = flash::testing::ReadFile(Image("image.bin"));
  auto flipped = [](Bytes b, std::initializer_list<std::size_t> at) {
    for (std::size_t i : at) b[i] ^= 0x01;
    return b;
  };
  Bytes padded = good;
  for (std::size_t i = padded.size(); i < 2 * flash::kImageSize; ++i) {
    padded.push_back(i % 32 < 16 ? 0xFF : 0x00);
  }
  // Its first 65,535 periods, one short of half, unlike any period (of 192
  // one-bits each, so that they read 192, not the silence that would pass
  // for the time before the device starts).
  Bytes broken = good;
  std::fill_n(broken.begin(), 65535 * flash::kBytesPerPeriod, 0x5F);
  const struct {
    const char* what;
    Bytes chip;
  } cases[] = {
      {"a bit flipped in sample 0", flipped(good, {5})},
      {"padded, a bit flipped in the padding",
       flipped(padded, {flash::kImageSize + 100})},
      {"padded, bits flipped in sample 0 and in the padding",
       flipped(padded, {40, 6000000})},
      {"half of its periods less one malformed", broken},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    const std::string chip = Put("chip.bin", c.chip);
    const Result decode = RunWav2flash({"--decode", chip, Path("out.wav")});
    ASSERT_EQ(decode.status, 1) << decode.err;
    fs::remove(Path("played.raw"));
    Result r = RunWav2flash({"--play", chip});
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(r.err, "wav2flash: warning: " +
                         decode.err.substr(std::string("wav2flash: ").size()));
    const Bytes image(c.chip.begin(), c.chip.begin() + flash::kImageSize);
    EXPECT_TRUE(Played(flash::DecodeImage(image).samples));
  }
}

// Any other file is a recording, prepared as --fit prepares it with the
// same options: what plays is the prepared WAV file's samples, at the rate
// they were prepared for, and it tells what --prepare tells of them (how
// loud --voice made them).
TEST_F(Wav2flashPlayTest, PlaysARecordingAsFitPreparesIt) {
  const std::string song = Song("song.flac", 1.2, SF_FORMAT_FLAC | SF_FORMAT_PCM_16);
  for (const auto& options : std::vector<std::vector<std::string>>{
           {}, {"--normalize"}, {"--start", "0.25"}, {"--rate", "11025"},
           {"--clock", "4096000", "--normalize"}, {"--voice", "--start", "0.1"}}) {
    std::string what;
    for (const std::string& o : options) what += o + " ";
    std::vector<std::string> prep = {"-f", "--prepare", song, Path("prepared.wav")};
    std::vector<std::string> play = {"--play", song};
    prep.insert(prep.end(), options.begin(), options.end());
    play.insert(play.end(), options.begin(), options.end());
    const Result prepared = RunWav2flash(prep);
    ASSERT_EQ(prepared.status, 0) << what;
    const Bytes wav = Get("prepared.wav");
    fs::remove(Path("played.raw"));
    Result r = RunWav2flash(play);
    EXPECT_EQ(r.status, 0) << what << r.err;
    EXPECT_EQ(r.err, prepared.err) << what;
    EXPECT_EQ(r.err.find("note: ") != std::string::npos, what.starts_with("--voice"))
        << what << r.err;
    EXPECT_TRUE(Played(Bytes(wav.begin() + flash::kHeaderLength, wav.end()))) << what;
  }
}

// Without a device to play on: SDL's reason, and status 1; a driver that
// is not there, and a disk driver that cannot write its file.
TEST_F(Wav2flashPlayTest, NoSoundDevice) {
  const std::string image = Image("image.bin");
  const std::string nowhere = Path("missing") + "/played.raw";
  struct Case {
    std::map<std::string, std::string> env;
    std::string reason;
  } cases[] = {
      {{{"SDL_AUDIODRIVER", "none-such"}}, "Audio target 'none-such' not available"},
      {{{"SDL_DISKAUDIOFILE", nowhere}}, "Couldn't open " + nowhere},
  };
  for (const Case& c : cases) {
    Environment env;
    for (const auto& [name, value] : c.env) env.Set(name, value);
    Result r = RunWav2flash({"--play", image});
    EXPECT_EQ(r.status, 1) << c.reason;
    EXPECT_EQ(r.err, "wav2flash: no sound device to play '" + image +
                         "' on: " + c.reason + "\n");
  }
  EXPECT_FALSE(fs::exists(Path("played.raw")));
}

// What is neither image nor recording is refused as --fit refuses it,
// before a device is opened; an image with the options of preparing, and
// the command line's other mistakes, with status 2.
TEST_F(Wav2flashPlayTest, Refusals) {
  const std::string image = Image("image.bin");
  const std::string text = Put("notes.txt", Bytes(1000, 'x'));
  // Of an image's size, but no image (one of zeros would be: of silence at
  // 0).
  const std::string noise = Put("noise.bin", Bytes(flash::kImageSize, 0x55));
  // Half of its periods unlike any period: no more an image than a recording.
  Bytes half = flash::testing::ReadFile(image);
  std::fill_n(half.begin(), flash::kImageSize / 2, 0x55);
  const std::string broken = Put("broken.bin", half);
  // Chips read back before anything was written to them.
  const std::string erased = Put("erased.bin", Bytes(flash::kImageSize, 0xFF));
  const std::string erased_8m = Put("erased-8M.bin", Bytes(2 * flash::kImageSize, 0xFF));
  const std::string song = Song("song.wav", 1);
  struct Case {
    std::vector<std::string> args;
    int status;
    std::string err;
  } cases[] = {
      {{"--play", Path("missing.wav")}, 1,
       "wav2flash: cannot open '" + Path("missing.wav") +
           "' for reading: No such file or directory\n"},
      {{"--play", text}, 1,
       "wav2flash: cannot read '" + text + "' as a recording: Format not recognised\n"},
      {{"--play", noise}, 1,
       "wav2flash: cannot read '" + noise + "' as a recording: Format not recognised\n"},
      {{"--play", broken}, 1,
       "wav2flash: cannot read '" + broken + "' as a recording: Format not recognised\n"},
      {{"--play", erased}, 1,
       "wav2flash: '" + erased +
           "' is an erased chip: all 4,194,304 bytes are 0xFF; it holds no image\n"},
      {{"--play", erased_8m}, 1,
       "wav2flash: '" + erased_8m +
           "' is an erased chip: all 8,388,608 bytes are 0xFF; it holds no image\n"},
      {{"--play", "--start", "1.5", song}, 1,
       "wav2flash: '" + song + "' lasts 1.000 s: there is nothing from 1.500 s on\n"},
      {{"--play", "--normalize", image}, 2,
       "wav2flash: '" + image +
           "' is an image, played as the gadget plays it: the options of "
           "preparing a recording do not go with it\n"
           "Try 'wav2flash --help' for more information.\n"},
      // The gadget's rates of preparing hold for an image too.
      {{"--play", "--rate", "99", image}, 2,
       "wav2flash: the gadget's rate for '--play' must be 100 to 192,000 Hz, "
       "not 99 Hz\n"
       "Try 'wav2flash --help' for more information.\n"},
      {{"--play"}, 2,
       "wav2flash: missing file name\n"
       "Try 'wav2flash --help' for more information.\n"},
      {{"--play", image, Path("out.bin")}, 2,
       "wav2flash: too many file names\n"
       "Try 'wav2flash --help' for more information.\n"},
      {{"--play", "-f", image}, 2,
       "wav2flash: '-f' goes only with a command that writes a file\n"
       "Try 'wav2flash --help' for more information.\n"},
  };
  for (const Case& c : cases) {
    Result r = RunWav2flash(c.args);
    EXPECT_EQ(r.status, c.status) << c.err;
    EXPECT_EQ(r.err, c.err);
  }
  EXPECT_FALSE(fs::exists(Path("played.raw")));
}

// An image refuses every option that changes only what preparing makes
// (its row says so), as a wrong command line, before anything is played;
// the same options prepare a recording.
TEST_F(Wav2flashPlayTest, AnImageRefusesEveryOptionOfPreparing) {
  const std::string image = Image("image.bin");
  // Short, as under Wine the device plays it at its pace.
  const std::string song = Song("song.wav", 0.5);
  for (const std::vector<std::string>& option :
       wav2flash::testing::PreparedOnlyOptions(wav2flash::kPlay)) {
    SCOPED_TRACE(option[0]);
    std::vector<std::string> args = {"--play", image};
    args.insert(args.begin() + 1, option.begin(), option.end());
    Result r = RunWav2flash(args);
    EXPECT_EQ(r.status, 2);
    EXPECT_EQ(r.err, "wav2flash: '" + image +
                         "' is an image, played as the gadget plays it: the "
                         "options of preparing a recording do not go with it\n"
                         "Try 'wav2flash --help' for more information.\n");
    EXPECT_FALSE(fs::exists(Path("played.raw")));
    args.back() = song;
    r = RunWav2flash(args);
    EXPECT_EQ(r.status, 0) << r.err;
    fs::remove(Path("played.raw"));
  }
}

}  // namespace
