// wav2flash --fit, --prepare and --verify with standard input on POSIX:
// a recording through a pipe or as a file given as '-', and one whose
// length its header leaves open.
#include <gtest/gtest.h>

#include <algorithm>
#include <tuple>

#include "cli/testing/wav2flash_prepare.h"
#include "cli/testing/wav2flash.h"

namespace {

using flash::testing::Bytes;
using prepare::testing::Sine;
using prepare::testing::WriteRecording;
using wav2flash::testing::Result;
using wav2flash::testing::RunWav2flash;
using wav2flash::testing::Wav2flashPrepareTest;

// '-' in and out: a recording through a pipe, the prepared WAV to standard
// output; a FLAC file, which libsndfile cannot read from a pipe, is
// refused with the reason and what to do.
TEST_F(Wav2flashPrepareTest, StandardInputAndOutput) {
  const std::string song = Song("song.wav", 1);
  ASSERT_EQ(RunWav2flash({"--fit", song, Path("want.bin")}).status, 0);
  wav2flash::testing::Run piped;
  piped.stdin_bytes = Get("song.wav");
  Result r = RunWav2flash({"--fit", "-", Path("got.bin")}, piped);
  EXPECT_EQ(r.status, 0) << r.err;
  EXPECT_EQ(Get("got.bin"), Get("want.bin"));
  r = RunWav2flash({"--prepare", "-", "-"}, piped);
  EXPECT_EQ(r.status, 0) << r.err;
  wav2flash::testing::Run prepared;
  prepared.stdin_bytes = Bytes(r.out.begin(), r.out.end());
  r = RunWav2flash({"-", Path("again.bin")}, prepared);
  EXPECT_EQ(r.status, 0) << r.err;
  EXPECT_EQ(Get("again.bin"), Get("want.bin"));

  piped.stdin_bytes = flash::testing::ReadFile(
      Song("song.flac", 1, SF_FORMAT_FLAC | SF_FORMAT_PCM_16));
  r = RunWav2flash({"--fit", "-", Path("flac.bin")}, piped);
  EXPECT_EQ(r.status, 1);
  EXPECT_EQ(r.err.rfind("wav2flash: cannot read '-' as a recording: ", 0), 0u) << r.err;
  EXPECT_NE(r.err.find("(from a pipe some formats, such as FLAC, cannot be "
                       "read: give the file's name instead)\n"),
            std::string::npos)
      << r.err;
}

// A recording from standard input, through a pipe or as a file, is read
// from its start for the --fit image after its first bytes were read for
// the plain one.
TEST_F(Wav2flashPrepareTest, VerifyReadsStandardInputFromItsStartAgain) {
  const std::string flac = Song("song.flac", 3, SF_FORMAT_FLAC | SF_FORMAT_PCM_16);
  const std::string wav = Song("song.wav", 1);
  ASSERT_EQ(RunWav2flash({"-q", "--fit", wav, Path("wav.bin")}).status, 0);
  ASSERT_EQ(RunWav2flash({"-q", "--fit", flac, Path("flac.bin")}).status, 0);
  wav2flash::testing::Run piped, file;
  piped.stdin_bytes = Get("song.wav");
  file.stdin_file = flac;
  for (const auto& [name, run, image] :
       {std::tuple{"a pipe", piped, Path("wav.bin")},
        std::tuple{"a file", file, Path("flac.bin")}}) {
    Result r = RunWav2flash({"--verify", image, "-"}, run);
    EXPECT_EQ(r.status, 0) << name << ": " << r.err;
    EXPECT_EQ(r.out, "'" + image + "' is the --fit image of '-'\n") << name;
  }
}

// A stream whose header leaves its length open (an AU file of unknown
// size, read from a pipe) is not given one: a warning says the rest is cut,
// without a count of seconds, and a start past its end tells the length
// that reading it found.
TEST_F(Wav2flashPrepareTest, AStreamOfUnknownLengthIsNotGivenOne) {
  const std::string au = Path("song.au");
  ASSERT_EQ(WriteRecording(au, SF_FORMAT_AU | SF_FORMAT_PCM_32, 4000, 1, 5,
                           [](double t, int) { return 0.5 * Sine(440, t); }),
            "");
  Bytes stream = flash::testing::ReadFile(au);
  ASSERT_GT(stream.size(), 12u);
  std::fill(stream.begin() + 8, stream.begin() + 12, 0xFF);  // its size
  wav2flash::testing::Run run;
  run.stdin_bytes = stream;
  Result r = RunWav2flash({"--fit", "-", Path("out.bin")}, run);
  EXPECT_EQ(r.status, 0);
  EXPECT_EQ(r.err,
            "wav2flash: warning: '-' goes on past the 2.731 s the image takes "
            "of it from 0.000 s on: the rest is cut\n");
  r = RunWav2flash({"--fit", "--start", "9", "-", Path("late.bin")}, run);
  EXPECT_EQ(r.status, 1);
  EXPECT_EQ(r.err, "wav2flash: '-' lasts 5.000 s: there is nothing from 9.000 s on\n");
}

}  // namespace
