// Runs the built wav2flash as a process and checks what a user sees: exit
// status, standard output and error, and the image written.
#include <gtest/gtest.h>

#ifdef __linux__
#include <sys/inotify.h>
#include <unistd.h>
#endif

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <optional>
#include <set>
#include <string_view>

#include "cli/testing/wav2flash.h"
#include "cli/testing/wav2flash_play.h"
#include "convert/chip_image.h"
#include "convert/decode.h"
#include "convert/testing/convert.h"
#include "convert/testing/file.h"
#include "convert/testing/image.h"
#include "convert/render.h"
#include "convert/testing/system.h"
#include "convert/testing/wav.h"
#include "convert/wav_writer.h"

namespace fs = std::filesystem;

namespace {

using flash::testing::Bytes;
using flash::testing::Chunk;
using flash::testing::Data;
using flash::testing::Fmt;
using flash::testing::PlainWav;
using flash::testing::Ramp;
using flash::testing::Riff;
using wav2flash::testing::Result;
using wav2flash::testing::RunWav2flash;
using wav2flash::testing::Wav2flashTest;

// Checks the plain conversion from end to end on input that gives no ground for a warning. The 300
// samples step by 7 and wrap at 256, so i = 37 gives 259, stored as 3; as 7 is odd, the first 256
// of them take every byte value once. Their count is even, so no pad byte follows them, which
// would bring the warning that PadByteIsAClick looks for.
TEST_F(Wav2flashTest, ConvertsQuietly) {
  Bytes samples(300);
  for (std::size_t i = 0; i < samples.size(); ++i) samples[i] = static_cast<std::uint8_t>(i * 7);
  Bytes input = PlainWav(samples);
  // The stream is a temporary, destroyed at the end of this statement, so the file is flushed and
  // closed before wav2flash starts. With a named stream still open, the process could read a file
  // that is cut short.
  std::ofstream(flash::testing::FsPath(Path("in.wav")), std::ios::binary)
      .write(reinterpret_cast<const char*>(input.data()), input.size());
  Result r = RunWav2flash({Path("in.wav"), Path("out.bin")});
  EXPECT_EQ(r.status, 0);
  EXPECT_EQ(r.out, "");
  EXPECT_EQ(r.err, "");
  std::ifstream f(flash::testing::FsPath(Path("out.bin")), std::ios::binary);
  // The stream-buffer iterators take the bytes as they are, with no skipping of white space; the
  // empty braces are the end iterator.
  std::vector<std::uint8_t> image(std::istreambuf_iterator<char>(f), {});
  EXPECT_EQ(flash::testing::Difference(image,
                                       flash::testing::ReferenceImage(input)),
            "");
}

// The names must begin with the dash itself, so they are given relative to the test's folder; with
// a full path the first character would be another. The one-byte input is no WAV file, and the
// warning it earns is not checked here: what counts is that both names are taken as files and the
// image comes out at full size.
TEST_F(Wav2flashTest, FileNamesMayBeginWithADashAfterTheEndOfOptions) {
  std::ofstream(flash::testing::FsPath(Path("-in.wav"))) << "x";
  Result r = RunWav2flash({"--", "-in.wav", "-out.bin"}, flash::testing::PathString(dir_));
  EXPECT_EQ(r.status, 0) << r.err;
  EXPECT_EQ(fs::file_size(flash::testing::FsPath(Path("-out.bin"))), 4194304u);
}

// A file that cannot be opened is a failure at run time: status 1 and the reason alone, without
// the line about --help that a usage error carries. The output must not be left behind, not even
// empty.
TEST_F(Wav2flashTest, FailureIsReportedWithStatusOne) {
  Result r = RunWav2flash({Path("missing.wav"), Path("out.bin")});
  EXPECT_EQ(r.status, 1);
  EXPECT_EQ(r.out, "");
  EXPECT_EQ(r.err, "wav2flash: cannot open '" + Path("missing.wav") +
                       "' for reading: " + flash::testing::NoSuchFileReason() + "\n");
  EXPECT_FALSE(fs::exists(flash::testing::FsPath(Path("out.bin"))));
}

// A name with a terminal's escape sequences in it does not drive the
// terminal: the message shows it escaped.
TEST_F(Wav2flashTest, ControlCharactersInNamesAreShownEscaped) {
  // In the argument, \x1B is one escape byte; in the expected text the backslash is doubled, so
  // four printable characters stand for it.
  Result r = RunWav2flash({"\x1B[31mred\x1B[0m.wav", "out.bin"},
                          flash::testing::PathString(dir_));
  EXPECT_EQ(r.status, 1);
  const std::string shown =
      "wav2flash: cannot open '\\x1B[31mred\\x1B[0m.wav' for reading: ";
  // Compared up to the colon only, as the system's reason follows it. The check after this one
  // then looks through the whole message for a raw escape byte, the reason included.
  EXPECT_EQ(r.err.substr(0, shown.size()), shown);
  EXPECT_EQ(r.err.find('\x1B'), std::string::npos) << r.err;
}

// Usage errors have a status of their own, 2, so that a script can tell a wrong command line from
// a conversion that failed with 1. No row's files are created, so a refusal has to come from the
// command line alone. No folder is needed either, hence TEST and not the fixture.
TEST(Wav2flashUsageTest, UsageErrorsGiveStatusTwo) {
  const std::string try_help = "Try 'wav2flash --help' for more information.\n";
  // The commands that take the options of preparing a recording.
  const std::string preparing =
      WZC_HAVE_PREPARE
          ? "'--fit', '--prepare', '--verify', '--play', '--write-chip' or '--read-chip'"
          : "'--fit', '--prepare' or '--play'";
  // `why` is the text between the program's name and the --help line. The numeric rows sit at the
  // edges of what is taken: 4294967296 is 2^32, one more than 32 bits hold; a clock of 1535 falls
  // just short of the 1,536 ticks that one sample takes, so it would give less than 1 Hz; 6M is no
  // multiple of 4M, and 2G is a multiple but above 1G. The '-1' after --start must be read as its
  // value, not as an option.
  struct Case {
    std::vector<std::string> args;
    std::string why;
  } cases[] = {
      {{}, "missing file name"},
      {{"--verify", "a.bin"}, "missing file name"},
      {{"a.wav", "b.bin", "c.bin"}, "too many file names"},
      {{"--frobnicate", "a.wav", "b.bin"}, "unknown option '--frobnicate'"},
      {{"-x", "a.wav"}, "unknown option '-x'"},
      {{"--ver", "a.wav"},
       "ambiguous option '--ver': it could be '--verify' or '--version'"},
      {{"--st", "1", "--fit", "a.wav"},
       "ambiguous option '--st': it could be '--start' or '--strict'"},
      {{"--s=1", "a.wav"},
       "ambiguous option '--s': it could be '--start' or '--strict'"},
      {{"--info=yes", "a.wav"}, "'--info' takes no value"},
      {{"--info"}, "missing file name"},
      {{"--info", "a.wav", "b.wav"}, "too many file names"},
      {{"--decode", "a.bin"}, "missing file name"},
      {{"--verify", "a.bin", "b.wav", "c.wav"}, "too many file names"},
      {{"--info", "--verify", "a.bin", "b.wav"},
       "'--verify' and '--info' do not go together"},
      {{"--fit", "--prepare", "a.wav", "b.wav"},
       "'--prepare' and '--fit' do not go together"},
      {{"-q", "--info", "a.wav"},
       "'-q' goes only with a conversion, '--fit', '--prepare', '--write-chip', "
       "'--read-chip' or '--verify -p'"},
      {{"--strict", "--decode", "a.bin", "b.wav"},
       "'--strict' goes only with a conversion, '--fit', '--prepare' or "
       "'--write-chip'"},
      {{"-f", "--verify", "a.bin", "b.wav"},
       "'-f' goes only with a command that writes a file"},
      {{"--rate", "8000", "--clock", "12288000", "a.wav"},
       "'--rate' and '--clock' do not go together"},
      {{"--normalize", "a.wav"}, "'--normalize' goes only with " + preparing},
      {{"--voice", "--info", "a.wav"}, "'--voice' goes only with " + preparing},
      {{"--start", "1", "--decode", "a.bin", "b.wav"},
       "'--start' goes only with " + preparing},
      {{"--pad-to", "8M", "--info", "a.wav"},
       "'--pad-to' goes only with a conversion, '--fit' or '--verify'"},
      {{"--decode", "a.bin", "b.wav", "--rate"}, "'--rate' needs a value"},
      {{"--decode", "--rate", "0", "a.bin", "b.wav"},
       "invalid rate '0': give a whole number of hertz, 1 or more"},
      {{"--decode", "--rate=8k", "a.bin", "b.wav"},
       "invalid rate '8k': give a whole number of hertz, 1 or more"},
      {{"--decode", "--rate", "4294967296", "a.bin", "b.wav"},
       "invalid rate '4294967296': give a whole number of hertz, 1 or more"},
      {{"--clock", "1535", "a.wav"},
       "invalid clock '1535': give a whole number of hertz, 1,536 or more"},
      {{"--fit", "--start", "-1", "a.wav"},
       "invalid start '-1': give a number of seconds, 0 or more"},
      {{"--fit", "--start", "1e3", "a.wav"},
       "invalid start '1e3': give a number of seconds, 0 or more"},
      {{"--pad-to", "6M", "a.wav"},
       "invalid size '6M' for '--pad-to': give a multiple of 4M (4,194,304 "
       "bytes) up to 1G, such as 8M"},
      {{"--pad-to", "2G", "a.wav"},
       "invalid size '2G' for '--pad-to': give a multiple of 4M (4,194,304 "
       "bytes) up to 1G, such as 8M"},
      {{"-"}, "give OUTPUT: an image of standard input has no name to go by"},
      {{"--verify", "-", "-"}, "standard input can be read only once"},
      // The chip commands' own, in every build, libflashrom or not.
      {{"--write-chip", "a.bin"},
       "'--write-chip' needs '-p PROGRAMMER': the chip's programmer, as flashrom's "
       "-p names it, such as -p ch341a_spi"},
      {{"--read-chip", "--chip", "W25Q32.V", "out.bin"},
       "'--read-chip' needs '-p PROGRAMMER': the chip's programmer, as flashrom's "
       "-p names it, such as -p ch341a_spi"},
      {{"--write-chip", "-p", "ch341a_spi", "--pad-to", "8M", "a.bin"},
       "'--pad-to' does not go with '--write-chip': the chip's size decides how far "
       "the image is padded"},
      {{"--verify", "-p", "ch341a_spi", "--pad-to", "8M", "a.bin"},
       "'--pad-to' does not go with '--verify -p': the chip's size decides how far "
       "the image is padded"},
      {{"--verify", "-p", "ch341a_spi", "a.bin", "b.wav"}, "too many file names"},
      {{"--read-chip", "-p", "ch341a_spi"}, "missing file name"},
      {{"--info", "-p", "ch341a_spi", "a.wav"},
       "'-p' goes only with '--write-chip', '--read-chip' or '--verify'"},
      {{"--read-chip", "-p", "ch341a_spi", "--backup", "b.bin", "out.bin"},
       "'--backup' goes only with '--write-chip'"},
      {{"--write-chip", "--read-chip", "-p", "ch341a_spi", "a.bin"},
       "'--read-chip' and '--write-chip' do not go together"},
      {{"--write-chip", "-p", ":x", "a.bin"},
       "invalid programmer ':x' for '-p': give flashrom's name of it, and its "
       "parameters after ':' where it takes any, such as ch341a_spi or "
       "linux_spi:dev=/dev/spidev0.0"},
  };
  for (const Case& c : cases) {
    Result r = RunWav2flash(c.args);
    EXPECT_EQ(r.status, 2) << c.why;
    EXPECT_EQ(r.out, "");
    // The whole of standard error is compared, so a second complaint or a missing --help line
    // fails the row as well. A new usage error needs its row here with the exact wording.
    EXPECT_EQ(r.err, "wav2flash: " + c.why + "\n" + try_help);
  }
}

// The help text is checked in excerpts, those a user relies on and those that depend on the build,
// so other wording in it can change without touching this test. The version line is compared
// whole.
TEST(Wav2flashUsageTest, HelpAndVersion) {
  for (const char* flag : {"-h", "--help"}) {
    Result r = RunWav2flash({flag});
    EXPECT_EQ(r.status, 0);
    // rfind with position 0 can match at the start only, so this asks whether the text begins with
    // the usage line.
    EXPECT_EQ(r.out.rfind("usage: wav2flash [options] INPUT.wav [OUTPUT.bin]\n", 0),
              0u);
    EXPECT_NE(r.out.find("4,194,304 bytes"), std::string::npos);
    EXPECT_NE(r.out.find(
                  "An existing OUTPUT is replaced only once the new image is\n"
                  "complete, and without -f only when it is an earlier image "
                  "(padded or\nnot) or an empty file, never the input itself."),
              std::string::npos)
        << r.out;
    // Only a build with the libraries of preparing prepares recordings.
    EXPECT_EQ(r.out.find("--fit") != std::string::npos, WZC_HAVE_PREPARE);
    // A command that takes few options has each in its line, from the rows
    // of the options that it takes.
    EXPECT_NE(r.out.find("\n       wav2flash --decode [-f] [--rate HZ | --clock HZ] "
                         "IMAGE.bin OUTPUT.wav\n"),
              std::string::npos)
        << r.out;
    // With the preparing libraries --verify takes a recording and the general options. Without
    // them it compares with the plain image alone, --pad-to is the one option left to it, and the
    // help has to say so.
    EXPECT_NE(r.out.find(WZC_HAVE_PREPARE
                             ? "\n       wav2flash --verify [options] IMAGE.bin RECORDING\n"
                             : "\n       wav2flash --verify [--pad-to SIZE] IMAGE.bin "
                               "INPUT.wav\n"),
              std::string::npos)
        << r.out;
    EXPECT_EQ(r.err, "");
  }
  for (const char* flag : {"-V", "--version"}) {
    Result r = RunWav2flash({flag});
    EXPECT_EQ(r.status, 0);
    EXPECT_EQ(r.out, std::string("wav2flash ") + WZC_VERSION + "\n");
  }
}

// A build without libflashrom (the Windows build, for now) has the chip
// commands on its command line, and each says that it is not in the build.
TEST(Wav2flashUsageTest, ChipCommandsAreAbsentWithoutLibflashrom) {
  // GTEST_SKIP returns from the test, so the rest runs only in a build without the chip commands,
  // and the others report it as skipped rather than passed.
  if (WZC_HAVE_CHIP) GTEST_SKIP() << "this build has the chip commands";
  // Each command line is complete and well formed, with its programmer and its file. An incomplete
  // one would be refused for what it lacks, as in UsageErrorsGiveStatusTwo, and would not show the
  // message about the build.
  for (const std::vector<std::string>& args : std::vector<std::vector<std::string>>{
           {"--write-chip", "-p", "ch341a_spi", "a.bin"},
           {"--read-chip", "-p", "ch341a_spi", "out.bin"},
           {"--verify", "-p", "ch341a_spi", "a.bin"}}) {
    const Result r = RunWav2flash(args);
    EXPECT_EQ(r.status, 2) << args[0];
    EXPECT_EQ(r.out, "");
    // Plain --verify exists in this build, so the message has to name '--verify -p', the form that
    // is absent, while the other two commands are named as given. Unlike the usage errors above,
    // this one ends without the line about --help.
    EXPECT_EQ(r.err, "wav2flash: '" + std::string(args[0] == "--verify" ? "--verify -p" : args[0]) +
                         "' is not in this build of wav2flash: it needs libflashrom and "
                         "wav2flash-chip\n");
  }
}

// The counterpart for the recording libraries: the commands that need them are refused with status
// 2, and so is --verify once it is given an option that has a meaning only for a prepared
// recording. The refusal names the libraries, so a change in what the build needs has to be made
// in both expected texts.
TEST(Wav2flashUsageTest, PreparingIsAbsentWithoutItsLibraries) {
  if (WZC_HAVE_PREPARE) GTEST_SKIP() << "this build prepares recordings";
  for (const char* flag : {"--fit", "--prepare"}) {
    Result r = RunWav2flash({flag, "a.wav", "b.wav"});
    EXPECT_EQ(r.status, 2);
    EXPECT_EQ(r.err, std::string("wav2flash: '") + flag +
                         "' is not in this build of wav2flash: it needs "
                         "libsndfile, libsoxr, libebur128 and SDL2\n"
                         "Try 'wav2flash --help' for more information.\n");
  }
  // --verify compares with the plain image only, and refuses the options
  // that only the image of --fit would need.
  for (const auto& option : std::vector<std::vector<std::string>>{
           {"--rate", "8000"}, {"--clock", "12288000"}, {"--start", "1"},
           {"--normalize"}, {"--voice"}}) {
    std::vector<std::string> args = {"--verify", "a.bin", "b.wav"};
    // The option and its value, if it has one, go in right behind the command, which gives for
    // instance '--verify --rate 8000 a.bin b.wav'. Two file names are present, so a missing name
    // cannot be the cause of the refusal.
    args.insert(args.begin() + 1, option.begin(), option.end());
    Result r = RunWav2flash(args);
    EXPECT_EQ(r.status, 2) << option[0];
    EXPECT_EQ(r.err, "wav2flash: '" + option[0] +
                         "' with '--verify' is not in this build of "
                         "wav2flash: it needs libsndfile, libsoxr, libebur128 and SDL2\n"
                         "Try 'wav2flash --help' for more information.\n");
  }
}

// A 16-bit stereo file with a LIST chunk before its samples, too long for
// the image: three warnings.
Bytes StereoSong() {
  // The numbers in the warnings follow from this layout. The RIFF header takes 12 bytes, 'fmt '
  // 24, LIST 14 and the head of 'data' 8, so the samples start at byte 58, which is 14 past 44. At
  // 4 bytes for a stereo sample the 40,000 bytes are 10,000 samples. The image takes 21,846 bytes
  // from byte 44 on: less the 14 header bytes that leaves 21,832, or 5,458 samples, and 4,542 are
  // cut.
  return Riff({Fmt(1, 2, 44100, 16), Chunk("LIST", Ramp(6)),
               Data(Ramp(40000))});
}

// A warning changes neither the status nor the image: in each row the bytes must be those the
// plain rule makes from the file, whatever its format. The first row has exactly the 21,846
// samples that an image holds, the largest count that cuts nothing. From the second row on,
// out.bin is already there and is replaced without -f, since it is an earlier image.
TEST_F(Wav2flashTest, WarnsAboutTheInputAndConvertsAllTheSame) {
  struct Case {
    const char* name;
    Bytes input;
    std::vector<std::string> warnings;  // each after "wav2flash: warning: "
  } cases[] = {
      {"plain, fits", PlainWav(Ramp(21846)), {}},
      {"plain, short: padded with silence, no warning", PlainWav(Ramp(10)),
       {}},
      {"16-bit stereo behind a LIST chunk, long", StereoSong(),
       {"'IN' is 16-bit stereo PCM, not 8-bit mono PCM: its bytes are taken "
        "as 8-bit mono samples",
        "'IN' has its samples at byte 58, not 44: 14 header bytes are played "
        "as sound",
        "'IN' holds 10,000 samples, the image takes 5,458: 4,542 (0.103 s) "
        "are cut"}},
      {"not a WAV", Bytes(100, 'x'),
       {"'IN' is not a RIFF/WAVE file: its bytes from 44 on are taken as "
        "samples"}},
  };
  for (const Case& c : cases) {
    std::string in = Put("in.wav", c.input);
    Result r = RunWav2flash({in, Path("out.bin")});
    std::string err;
    // Taken by value, as the placeholder is overwritten with the real path, which differs from run
    // to run. Only the first IN is replaced, so a warning that names the file twice would need
    // more than this.
    for (std::string w : c.warnings) {
      w.replace(w.find("IN"), 2, in);
      err += "wav2flash: warning: " + w + "\n";
    }
    EXPECT_EQ(r.status, 0) << c.name;
    EXPECT_EQ(r.out, "") << c.name;
    EXPECT_EQ(r.err, err) << c.name;
    EXPECT_EQ(flash::testing::Difference(
                  Get("out.bin"), flash::testing::ReferenceImage(c.input)),
              "")
        << c.name;
  }
}

// The song earns three warnings when converted plainly, so an empty standard error shows that the
// option silenced them. The image has to be the same as without it: -q changes what is told, not
// what is written.
TEST_F(Wav2flashTest, QuietConvertsWithoutWarnings) {
  for (const char* flag : {"-q", "--quiet"}) {
    Result r = RunWav2flash({flag, Put("in.wav", StereoSong()), Path("out.bin")});
    EXPECT_EQ(r.status, 0);
    EXPECT_EQ(r.err, "");
    EXPECT_EQ(flash::testing::Difference(
                  Get("out.bin"), flash::testing::ReferenceImage(StereoSong())),
              "");
  }
}

// Options may follow the file names whatever the environment says:
// POSIXLY_CORRECT, which would end the options at the first name, changes
// nothing; "--" still ends them.
TEST_F(Wav2flashTest, OptionsMayFollowFileNamesWhateverTheEnvironment) {
  const std::string in = Put("in.wav", StereoSong());
  for (const bool posixly_correct : {false, true}) {
    wav2flash::testing::Environment env;
    if (posixly_correct) env.Set("POSIXLY_CORRECT", "1");
    struct Case {
      std::vector<std::string> args;
      std::string output;
    } cases[] = {
        {{in, Path("out.bin"), "-q"}, "out.bin"},
        {{in, "--quiet", Path("out.bin")}, "out.bin"},
        // After "--", "-q" is the output's name, and the warnings are told.
        {{"in.wav", "--", "-q"}, "-q"},
    };
    for (const Case& c : cases) {
      // Two of the rows write out.bin, and both passes of the outer loop use the same folder.
      // Without this removal an image left by an earlier run could satisfy the comparison below
      // though the present run wrote nothing.
      fs::remove(flash::testing::FsPath(Path(c.output)));
      Result r = RunWav2flash(c.args, flash::testing::PathString(dir_));
      EXPECT_EQ(r.status, 0) << posixly_correct << " " << c.args[1] << r.err;
      // The song gives warnings unless -q or --quiet takes effect, so an empty standard error
      // tells whether it was read as an option. It has to be empty for the rows that write
      // out.bin, and not for the one where '-q' is the output's name.
      EXPECT_EQ(r.err.empty(), c.output == "out.bin") << c.args[1] << r.err;
      EXPECT_EQ(Get(c.output), flash::testing::ReferenceImage(StereoSong()))
          << posixly_correct << " " << c.args[1];
    }
  }
}

TEST_F(Wav2flashTest, StrictMakesWarningsErrorsAndWritesNothing) {
  // An earlier image, which a conversion may replace without -f. If it survives, that is the work
  // of --strict and not of the guard on the output. Its samples of 14 make it differ from the
  // images of the other inputs here.
  const Bytes old_output = flash::testing::ReferenceImage(PlainWav(Bytes(10, 14)));
  Put("old.bin", old_output);
  std::string in = Put("in.wav", StereoSong());
  for (const auto& args : std::vector<std::vector<std::string>>{
           {"--strict", in, Path("old.bin")},
           {"--strict", in, Path("new.bin")},
           {"-q", "--strict", in, Path("new.bin")}}) {
    Result r = RunWav2flash(args);
    EXPECT_EQ(r.status, 1);
    EXPECT_EQ(r.out, "");
    // The same three messages as in the warnings test, but without the word 'warning', since they
    // are errors now. All three are told rather than the first alone, and the row with -q shows
    // that quiet does not hide them when they are the reason for the failure.
    EXPECT_EQ(r.err,
              "wav2flash: '" + in +
                  "' is 16-bit stereo PCM, not 8-bit mono PCM: its bytes are "
                  "taken as 8-bit mono samples\n"
                  "wav2flash: '" + in +
                  "' has its samples at byte 58, not 44: 14 header bytes are "
                  "played as sound\n"
                  "wav2flash: '" + in +
                  "' holds 10,000 samples, the image takes 5,458: 4,542 "
                  "(0.103 s) are cut\n");
  }
  EXPECT_EQ(Get("old.bin"), old_output);
  // The two entries are old.bin and in.wav: neither new.bin nor a temporary file may remain after
  // a refusal.
  EXPECT_EQ(std::distance(fs::directory_iterator(dir_), {}), 2);

  // A file that needs no warning converts as usual.
  Result r = RunWav2flash({"--strict", Put("in.wav", PlainWav(Ramp(6))),
                           Path("old.bin")});
  EXPECT_EQ(r.status, 0);
  EXPECT_EQ(r.err, "");
  EXPECT_EQ(Get("old.bin").size(), flash::kImageSize);
  // Six samples make an image other than the ten of 14 before, so this shows that old.bin was
  // really written anew; its size alone would be the same either way.
  EXPECT_NE(Get("old.bin"), old_output);
}

// The report is compared whole, and the file is given by a relative name so that the text is the
// same in each run. The figures follow from 30,000 samples at 8,000 Hz: the image takes 21,846 of
// them, bytes 44 to 44 + 21,845 = 21,889, which last 2.731 s, and 8,154 are left over, or 1.019 s.
// A warning in the report does not make the command fail.
TEST_F(Wav2flashTest, InfoReportsTheInput) {
  Put("tone.wav", PlainWav(Ramp(30000)));
  Result r = RunWav2flash({"--info", "tone.wav"}, flash::testing::PathString(dir_));
  EXPECT_EQ(r.status, 0);
  EXPECT_EQ(r.err, "");
  EXPECT_EQ(r.out,
            "file:            tone.wav, 30,044 bytes\n"
            "container:       RIFF/WAVE\n"
            "chunks:          'fmt ' at 12 (16 bytes), 'data' at 36 (30,000 "
            "bytes)\n"
            "format:          PCM, 1 channel, 8 bits per sample, 8,000 Hz\n"
            "samples start:   byte 44\n"
            "data chunk:      30,000 bytes\n"
            "samples in file: 30,000 (3.750 s)\n"
            "image takes:     21,846 input bytes as samples, bytes 44 to "
            "21,889\n"
            "  header bytes:  0\n"
            "  after samples: 0\n"
            "  cut:           8,154 samples (1.019 s)\n"
            "  silence:       0 samples\n"
            "image holds:     21,846 of its samples (2.731 s)\n"
            "image plays:     21,846 samples, 2.731 s at 8,000 Hz\n"
            "warnings:        1\n"
            "  'tone.wav' holds 30,000 samples, the image takes 21,846: 8,154 "
            "(1.019 s) are cut\n");

  r = RunWav2flash({"--info", Path("missing.wav")});
  EXPECT_EQ(r.status, 1);
  EXPECT_EQ(r.out, "");
  EXPECT_EQ(r.err, "wav2flash: cannot open '" + Path("missing.wav") +
                       "' for reading: " + flash::testing::NoSuchFileReason() + "\n");
}

TEST_F(Wav2flashTest, DecodeWritesThePlayedSamplesAsAWav) {
  const Bytes input = PlainWav(Ramp(1000));
  Put("song.bin", flash::testing::ReferenceImage(input));
  // What the decoder must give back is the whole image, not the 1,000 samples that went in: the
  // other 20,846 are silence, which for unsigned 8-bit samples is 128. The input's samples are
  // then copied over the start from byte 44 on, behind the header.
  Bytes samples(flash::kSampleCount, 128);
  std::copy(input.begin() + 44, input.end(), samples.begin());

  Result r = RunWav2flash({"--decode", Path("song.bin"), Path("back.wav")});
  EXPECT_EQ(r.status, 0);
  EXPECT_EQ(r.out, "");
  EXPECT_EQ(r.err, "");
  // Without --rate or --clock the WAV file is marked 8,000 Hz. The rate is in the header alone:
  // the two runs that follow expect the same samples with another figure there.
  EXPECT_EQ(Get("back.wav"), flash::MakeWav(samples, 8000));

  r = RunWav2flash({"--decode", "--rate", "11025", Path("song.bin"),
                    Path("back-11025.wav")});
  EXPECT_EQ(r.status, 0) << r.err;
  EXPECT_EQ(Get("back-11025.wav"), flash::MakeWav(samples, 11025));
  // The gadget's clock gives the rate too: 16.9344 MHz / 1536 = 11,025 Hz.
  r = RunWav2flash({"--decode", "--clock", "16934400", Path("song.bin"),
                    Path("back-clock.wav")});
  EXPECT_EQ(r.status, 0) << r.err;
  EXPECT_EQ(Get("back-clock.wav"), flash::MakeWav(samples, 11025));

  // Converted again, the decoded file gives the same image.
  r = RunWav2flash({"--verify", Path("song.bin"), Path("back.wav")});
  // The decoded file has 21,846 samples where the first input had 1,000. The image is the same all
  // the same, because a short input is filled up with the very silence that the decoder wrote out.
  EXPECT_EQ(r.status, 0) << r.err;
}

TEST_F(Wav2flashTest, DecodeRefusesDamagedImagesAndWritesNothing) {
  Bytes image = flash::testing::ReferenceImage(PlainWav(Ramp(1000)));
  // A sample's slot is 192 bytes, six copies of a 32-byte PWM period. 192 * 7 + 32 * 2 + 31 =
  // 1,439 is therefore the last byte of the third copy of sample 7, where the period should have
  // ended in zeros.
  image[192 * 7 + 32 * 2 + 31] |= 0x01;  // sample 7: a one-bit at its end
  // The second fault, in the first copy of sample 900. The message has to count both and give the
  // place of the earlier one.
  image[192 * 900] ^= 0x40;
  Put("flipped.bin", image);
  // The last sample, 128, has two copies: one of them reads 17, and nothing
  // tells which is the damaged one.
  Bytes tied = flash::testing::ReferenceImage(PlainWav(Ramp(1000)));
  const flash::PwmPeriod p17 = flash::MakePwmPeriod(17);
  // The image's size is no multiple of 192: 21,845 slots end at byte 4,194,240, and the 64 bytes
  // left hold just two copies of the last sample. The first of them becomes a well-formed period
  // for 17, so what is wrong is not its shape but that the two copies disagree, one against one.
  std::copy(p17.begin(), p17.end(), tied.end() - 64);
  Put("tied.bin", tied);
  // This image still has the two faults from above, yet the expected message is about its size
  // alone: the length is judged before the contents.
  image.pop_back();
  Put("short.bin", image);
  // A chip read back before anything was written to it, padded or not.
  Put("erased.bin", Bytes(flash::kImageSize, 0xFF));
  Put("erased-8M.bin", Bytes(2 * flash::kImageSize, 0xFF));
  struct Case {
    std::string image, message;
  } cases[] = {
      {"flipped.bin",
       "has 2 faulty PWM periods, the first at byte 1,439 (0x59F), sample 7"},
      {"tied.bin",
       "has 1 faulty PWM period, the first in sample 21,845, whose copies "
       "from byte 4,194,240 (0x3FFFC0) disagree with no majority: copy 1 "
       "reads 17; copy 2 reads 128"},
      {"short.bin", "has 4,194,303 bytes, not the 4,194,304 of an image"},
      {"erased.bin",
       "is an erased chip: all 4,194,304 bytes are 0xFF; it holds no image"},
      {"erased-8M.bin",
       "is an erased chip: all 8,388,608 bytes are 0xFF; it holds no image"},
  };
  for (const Case& c : cases) {
    Result r = RunWav2flash({"--decode", Path(c.image), Path("back.wav")});
    EXPECT_EQ(r.status, 1) << c.image;
    EXPECT_EQ(r.out, "");
    EXPECT_EQ(r.err, "wav2flash: '" + Path(c.image) + "' " + c.message + "\n");
    // Checked after each row, and none of them may create the file. One left by an early row would
    // also make the later ones fail for another reason, as an existing WAV file is not replaced
    // without -f.
    EXPECT_FALSE(fs::exists(flash::testing::FsPath(Path("back.wav"))));
  }
}

TEST_F(Wav2flashTest, VerifyTellsWhetherTheImageIsThatOfTheInput) {
  const Bytes input = PlainWav(Ramp(1000));
  std::string in = Put("in.wav", input);
  Bytes image = flash::testing::ReferenceImage(input);
  std::string good = Put("good.bin", image);
  // Two bytes are changed, the last one of the image first. The message must still name the lower
  // of them, 192 * 5 + 3 = 963, in the slot of sample 5, which shows that the count runs to the
  // end of the image and the place is that of the first difference.
  image[4194303] ^= 0x02;
  image[192 * 5 + 3] ^= 0x01;
  std::string bad = Put("bad.bin", image);
  image.resize(100);
  std::string tiny = Put("tiny.bin", image);

  Result r = RunWav2flash({"--verify", good, in});
  EXPECT_EQ(r.status, 0);
  EXPECT_EQ(r.out, "'" + good + "' is the image of '" + in + "'\n");
  EXPECT_EQ(r.err, "");

  r = RunWav2flash({"--verify", bad, in});
  EXPECT_EQ(r.status, 1);
  EXPECT_EQ(r.out, "");
  // A difference is told on standard error with status 1 and leaves standard output empty, so
  // whatever reads the output finds a line there only when the image matched.
  EXPECT_EQ(r.err, "wav2flash: '" + bad + "' is not the image of '" + in +
                       "': 2 bytes differ, the first at byte 963 (0x3C3), "
                       "sample 5\n");

  // Like cmp: 2 when it cannot tell.
  r = RunWav2flash({"--verify", tiny, in});
  EXPECT_EQ(r.status, 2);
  EXPECT_EQ(r.err, "wav2flash: '" + tiny +
                       "' has 100 bytes, not the 4,194,304 of an image\n");

  // A missing input is status 2 here, where a conversion and --info give 1 for the same message.
  // For --verify 1 is taken: it means that both files were read and differ.
  r = RunWav2flash({"--verify", good, Path("missing.wav")});
  EXPECT_EQ(r.status, 2);
  EXPECT_EQ(r.err, "wav2flash: cannot open '" + Path("missing.wav") +
                       "' for reading: " + flash::testing::NoSuchFileReason() + "\n");
}

// The pad byte after an odd count of 8-bit samples is played as a click:
// a plain conversion and --info say so, and the image's bytes stay as the
// rule makes them.
TEST_F(Wav2flashTest, PadByteIsAClick) {
  // Five samples fill bytes 44 to 48. A RIFF chunk of odd length is followed by one pad byte, here
  // byte 49, and the plain rule takes it as a sixth sample. Its value 0 is as far from the silence
  // at 128 as a sample can go downwards, hence the click.
  const Bytes input = PlainWav(Ramp(5));
  std::string in = Put("in.wav", input);
  const std::string warning = "'" + in +
                              "' has an odd number of sample bytes: the pad "
                              "byte after them (byte 49, value 0) is played "
                              "as a click";
  Result r = RunWav2flash({in, Path("out.bin")});
  EXPECT_EQ(r.status, 0);
  EXPECT_EQ(r.err, "wav2flash: warning: " + warning + "\n");
  EXPECT_EQ(flash::testing::Difference(Get("out.bin"),
                                       flash::testing::ReferenceImage(input)),
            "");
  r = RunWav2flash({"--info", in});
  EXPECT_EQ(r.status, 0);
  EXPECT_NE(r.out.find("warnings:        1\n  " + warning + "\n"), std::string::npos)
      << r.out;
}

// With the gadget's rate (or its clock), the conversion and --info tell a
// file recorded at another rate, and --info gives the play time at it.
TEST_F(Wav2flashTest, RateOfTheGadget) {
  // 22,050 / 8,000 is 2.756, given as 2.76 in the warning. The count of samples is even and the
  // format is 8-bit mono, so the rate is the one thing left to warn about.
  std::string in = Put("in.wav", Riff({Fmt(1, 1, 22050, 8), Data(Ramp(100))}));
  const std::string warning = "'" + in +
                              "' is recorded at 22,050 Hz, played at 8,000 "
                              "Hz: 2.76 times too slow";
  // A clock of 12,288,000 Hz divided by 1,536 is 8,000 Hz, so the three spellings mean the same
  // rate and must give the same warning, though two of them never name the rate.
  for (const auto& gadget : std::vector<std::vector<std::string>>{
           {"--rate", "8000"}, {"--clock", "12288000"}, {"--clock=12288000"}}) {
    std::vector<std::string> args = gadget;
    args.insert(args.end(), {in, Path("out.bin")});
    Result r = RunWav2flash(args);
    EXPECT_EQ(r.status, 0) << gadget[0];
    EXPECT_EQ(r.err, "wav2flash: warning: " + warning + "\n") << gadget[0];
  }
  // Without the gadget's rate nothing can be said.
  EXPECT_EQ(RunWav2flash({in, Path("out.bin")}).err, "");

  Result r = RunWav2flash({"--info", "--clock", "12288000", in});
  EXPECT_EQ(r.status, 0);
  EXPECT_NE(r.out.find("image plays:     21,846 samples, 2.731 s at 8,000 Hz, "
                       "the gadget's rate (clock 12,288,000 Hz)\n"),
            std::string::npos)
      << r.out;
  EXPECT_NE(r.out.find("  " + warning + "\n"), std::string::npos) << r.out;
}

// Padded to a larger chip: the image, then silence; --decode and --verify
// take the padded image and check its padding too.
TEST_F(Wav2flashTest, PadToLargerChips) {
  // The steps share chip.bin and build on each other: it is written at each size, then padded to
  // 8M for good, read back, compared, and at last damaged and cut in memory. The order matters,
  // since the later checks expect a file of 8,388,608 bytes.
  const Bytes input = PlainWav(Ramp(1000));
  std::string in = Put("in.wav", input);
  Bytes image = flash::testing::ReferenceImage(input);
  // 12582912 is 12M, a multiple of 4M that is no power of two, and 4M is the image's own size, for
  // which the loop below adds nothing. Each size after the first replaces the padded image before
  // it without -f.
  for (const auto& size : std::vector<std::pair<std::string, std::size_t>>{
           {"8M", 8u << 20}, {"16MiB", 16u << 20}, {"12582912", 12u << 20},
           {"8m", 8u << 20}, {"4M", 4u << 20}}) {
    Result r = RunWav2flash({"--pad-to", size.first, in, Path("chip.bin")});
    ASSERT_EQ(r.status, 0) << size.first << r.err;
    Bytes chip = Get("chip.bin");
    ASSERT_EQ(chip.size(), size.second) << size.first;
    Bytes want = image;
    for (std::size_t i = image.size(); i < size.second; ++i) {
      // Silence is 128, and a period has as many one-bits as its sample's value, so 128 of 256
      // bits are ones: 16 bytes of 0xFF, then 16 of zero. Counting i from the start of the file
      // works because 4,194,304 is a multiple of 32, so a period begins exactly where the padding
      // does.
      want.push_back(i % 32 < 16 ? 0xFF : 0x00);
    }
    EXPECT_EQ(flash::testing::Difference(chip, want), "") << size.first;
  }

  // The last one written is 4M: pad again to 8M and read it back.
  ASSERT_EQ(RunWav2flash({"--pad-to=8M", in, Path("chip.bin")}).status, 0);
  Result r = RunWav2flash({"--decode", Path("chip.bin"), Path("back.wav")});
  EXPECT_EQ(r.status, 0) << r.err;
  // The same command a second time has to fail: back.wav now exists and is a recording, which is
  // not replaced without -f. A chip image in its place would have been.
  ASSERT_EQ(RunWav2flash({"--decode", Path("chip.bin"), Path("back.wav")}).status, 1);
  EXPECT_EQ(RunWav2flash({"--verify", Path("chip.bin"), in}).status, 0);
  EXPECT_EQ(RunWav2flash({"--verify", Path("chip.bin"), Path("back.wav")}).status, 0);
  // Given the size it was padded to, --verify checks that too.
  EXPECT_EQ(RunWav2flash({"--verify", "--pad-to", "8M", Path("chip.bin"), in}).status, 0);
  r = RunWav2flash({"--verify", "--pad-to", "16M", Path("chip.bin"), in});
  // 8M is a valid size but not the one asked for, so this counts as a difference, status 1. A size
  // that no image can have gives 2, as in the last part of this test.
  EXPECT_EQ(r.status, 1);
  EXPECT_EQ(r.err, "wav2flash: '" + Path("chip.bin") + "' is not the image of '" +
                       in + "' padded to 16,777,216 bytes: it has 8,388,608\n");

  Bytes chip = Get("chip.bin");
  // 6,000,000 lies beyond the 4,194,304 bytes of samples and is a multiple of 32, so this is the
  // first byte of a silent period: 0xFF becomes 0xEF. Both commands have to find it and say that
  // it is in the padding, where there is no sample number to give.
  chip[6000000] ^= 0x10;
  std::string bad = Put("bad.bin", chip);
  r = RunWav2flash({"--verify", bad, in});
  EXPECT_EQ(r.status, 1);
  EXPECT_EQ(r.err, "wav2flash: '" + bad + "' is not the image of '" + in +
                       "': 1 byte differs, the first at byte 6,000,000 "
                       "(0x5B8D80), in the padding\n");
  r = RunWav2flash({"--decode", bad, Path("bad.wav")});
  EXPECT_EQ(r.status, 1);
  EXPECT_EQ(r.err, "wav2flash: '" + bad + "' has 1 faulty PWM period, the "
                       "first at byte 6,000,000 (0x5B8D80), in the padding\n");
  EXPECT_FALSE(fs::exists(flash::testing::FsPath(Path("bad.wav"))));

  // 5,000,000 lies between one and two images. Both commands give the same text, but --verify ends
  // with 2, since it cannot compare, and --decode with 1 like its other failures.
  chip.resize(5000000);
  std::string odd = Put("odd.bin", chip);
  const std::string size_error = "wav2flash: '" + odd +
                                 "' has 5,000,000 bytes, not the 4,194,304 of "
                                 "an image nor a multiple of it\n";
  r = RunWav2flash({"--verify", odd, in});
  EXPECT_EQ(r.status, 2);
  EXPECT_EQ(r.err, size_error);
  r = RunWav2flash({"--decode", odd, Path("odd.wav")});
  EXPECT_EQ(r.status, 1);
  EXPECT_EQ(r.err, size_error);
}

// An image larger than the largest chip is refused from its size alone,
// before a byte of it is read: a sparse file of 2 GiB, as a file and as
// standard input, whose reading an inotify watch would see on Linux.
TEST_F(Wav2flashTest, ImagesTooLargeAreRefusedFromTheirSize) {
  const std::string big = Path("big.bin");
  std::ofstream(flash::testing::FsPath(big)).close();
  // Growing the file writes no data, so on a file system with sparse files it takes hardly any
  // room. The 2 is made 64 bits wide first, as shifting a plain int by 30 would overflow. 2 GiB is
  // twice the largest size that an image is padded to.
  fs::resize_file(flash::testing::FsPath(big), std::uint64_t{2} << 30);
  const std::string in = Put("in.wav", PlainWav(Ramp(100)));
  struct Case {
    std::vector<std::string> args;
    bool from_standard_input;
    int status;
  } cases[] = {
      {{"--decode", big, Path("out.wav")}, false, 1},
      {{"--verify", big, in}, false, 2},
      {{"--verify", "-", in}, true, 2},
  };
#ifdef __linux__
  // Non-blocking, so that the read below returns at once when nothing has happened instead of
  // waiting for ever. Close-on-exec keeps the descriptor out of the wav2flash processes started by
  // this test.
  const int watch = inotify_init1(IN_NONBLOCK | IN_CLOEXEC);
  ASSERT_GE(watch, 0);
  // IN_ACCESS reports reads of the file's contents and neither opening it nor asking for its size,
  // which the program has to do to refuse it.
  ASSERT_GE(inotify_add_watch(watch, big.c_str(), IN_ACCESS), 0);
#endif
  for (const Case& c : cases) {
    const std::string what = c.args[0] + " " + c.args[1];
#ifdef _WIN32
    if (c.from_standard_input) continue;
#endif
    wav2flash::testing::Run run;
    if (c.from_standard_input) run.stdin_file = big;
    Result r = RunWav2flash(c.args, run);
    EXPECT_EQ(r.status, c.status) << what;
    EXPECT_EQ(r.err, "wav2flash: '" + c.args[1] +
                         "' has more than 1,073,741,824 bytes, more than an "
                         "image is padded to\n")
        << what;
#ifdef __linux__
    char events[4096];
    // With no event queued, the non-blocking read fails with -1. Any byte read from the big file
    // by this run would have queued an event and made the result positive.
    EXPECT_LT(read(watch, events, sizeof events), 0) << what << ": it was read";
#endif
  }
  EXPECT_FALSE(fs::exists(flash::testing::FsPath(Path("out.wav"))));
#ifdef __linux__
  close(watch);
#endif
}

// Without -f only an earlier image, padded or not, or an empty file is
// replaced: not the input itself, not a recording (the names swapped),
// which is named where its first bytes tell, and no other file. An earlier
// image is one throughout, as --decode judges it, or a chip's size of
// zeros: a file that only starts like one is not, and the refusal says
// where it stops being one.
TEST_F(Wav2flashTest, RefusesToReplaceAnythingButAnImage) {
  using namespace std::string_view_literals;
  const Bytes song = PlainWav(Ramp(2000)), other = PlainWav(Ramp(300));
  const std::string not_replaced = ": it is not replaced without -f (--force)";
  const std::string swapped = not_replaced + "; did you swap INPUT and OUTPUT?";
  // A file that begins with `magic`, as a recorder writes it.
  auto starting = [](std::string_view magic) {
    // The first bytes are followed by zeros up to 500 bytes, so a row depends on those bytes
    // alone. The callers pass literals with the sv suffix because many contain zero bytes: a view
    // made from a plain C string would end at the first of them.
    Bytes b(magic.begin(), magic.end());
    b.resize(500, 0);
    return b;
  };
  // The first page of an Ogg stream: its header, with one segment, the
  // stream's first packet.
  auto ogg = [&starting](std::string_view packet) {
    std::string page("OggS\0\x02\0\0\0\0\0\0\0\0\x3C\x52\x01\0\0\0\0\0"
                     "\x5B\x1D\x9A\x60\x01"sv);
    // This one byte is the length of the page's only segment. A packet in a single segment has to
    // be shorter than 255 bytes, which the short codec headers used here are.
    page += static_cast<char>(packet.size());
    page += packet;
    return starting(page);
  };
  // Samples of 14 give periods that start with 14 one-bits, the bytes FF FC and then zeros. The
  // row 'an earlier image' uses this to show that being an image is decided before any likeness to
  // MPEG audio.
  const Bytes image = flash::testing::ReferenceImage(PlainWav(Bytes(10, 14)));
  const std::size_t mib = std::size_t{1} << 20;
  // `b` with random bytes from `at` on.
  auto noise_from = [](Bytes b, std::size_t at) {
    const Bytes noise = flash::testing::RandomBytes(b.size() - at, 21);
    std::copy(noise.begin(), noise.end(),
              b.begin() + static_cast<std::ptrdiff_t>(at));
    return b;
  };
  // The image of a ramp padded to `size` with `fill`, or with silence.
  auto padded = [](std::size_t size, std::optional<std::uint8_t> fill) {
    Bytes b = flash::testing::ReferenceImage(PlainWav(Ramp(21846)));
    b.resize(size, fill.value_or(0));
    if (!fill) {
      // Rendering no samples, starting at the offset where the image ends, writes silence into the
      // second part of the buffer and leaves the image before it as it was. With a fill byte the
      // step is skipped and the padding stays at that byte, which for 0xFF is what an erased chip
      // holds.
      flash::RenderChipImage({}, flash::kImageSize,
                             std::span(b).subspan(flash::kImageSize));
    }
    return b;
  };
  auto flipped = [](Bytes b, std::size_t at) {
    b[at] ^= 0x10;
    return b;
  };
  // The names IN, OUT and IMAGE in `args`, and {in} and {out} in `refusal`, are replaced by real
  // paths in the loop, because the table is built before the files exist. An empty refusal means
  // that the file is replaced even without -f.
  struct Case {
    const char* name;
    std::vector<std::string> args;  // IN, OUT, IMAGE: the paths of the files
    std::optional<Bytes> old_output;  // none: OUT is IN
    std::string refusal;              // "" when it is replaced; {in}, {out}
  };
  // A recording at OUT that its first bytes name as `kind`.
  auto recording = [&swapped](const char* name, const std::string& kind,
                              Bytes first) {
    return Case{name, {"IN", "OUT"}, std::move(first),
                "'{out}' is a recording (" + kind + ")" + swapped};
  };
  // A flipped bit reads as an image damaged at one byte, noise or foreign padding as no image from
  // a byte on. That byte is the first one that does not fit: silence starts with 16 bytes of 0xFF,
  // which erased padding matches, so the padding filled with 0xFF is refused only from 4,194,304 +
  // 16 = 4,194,320. A damaged byte's sample is its place divided by 192: 2,000,003 gives 10,416.
  Case cases[] = {
      {"the names swapped", {"IN", "OUT"}, song,
       "'{out}' is a recording (RIFF/WAVE)" + swapped},
      {"the input itself", {"IN", "IN"}, std::nullopt,
       "'{in}' is the input itself" + not_replaced},
      {"the decoded image over a recording", {"--decode", "IMAGE", "OUT"}, song,
       "'{out}' is a recording (RIFF/WAVE)" + swapped},
      recording("a phone's recording (M4A)", "MPEG-4 audio",
                starting("\0\0\0\x20" "ftypM4A \0\0\0\0M4A mp42isom"sv)),
      recording("a video (MP4)", "MPEG-4", starting("\0\0\0\x18" "ftypisom"sv)),
      recording("a 3GP recording", "3GPP", starting("\0\0\0\x14" "ftyp3gp4"sv)),
      recording("ADTS AAC", "AAC", starting("\xFF\xF1\x50\x80\x2E\x7F\xFC"sv)),
      recording("WMA (ASF)", "Windows Media",
                starting("\x30\x26\xB2\x75\x8E\x66\xCF\x11"
                         "\xA6\xD9\x00\xAA\x00\x62\xCE\x6C"sv)),
      recording("WebM", "WebM",
                starting("\x1A\x45\xDF\xA3\x9F\x42\x86\x81\x01\x42\x82\x84"
                         "webm"sv)),
      recording("Matroska", "Matroska",
                starting("\x1A\x45\xDF\xA3\xA3\x42\x86\x81\x01\x42\x82\x88"
                         "matroska"sv)),
      recording("AC-3", "AC-3", starting("\x0B\x77\x3A\x1C\x14\x40"sv)),
      recording("FLAC", "FLAC", starting("fLaC\0\0\0\x22\x10\0\x10\0"sv)),
      recording("Ogg Vorbis", "Ogg Vorbis", ogg("\x01vorbis\0\0\0\0\x01"sv)),
      recording("Ogg Opus", "Ogg Opus", ogg("OpusHead\x01\x02"sv)),
      recording("Ogg of another codec", "Ogg", ogg("\x80theora\x03\x02"sv)),
      // MPEG-1 layer III, 128 kbit/s at 44.1 kHz.
      recording("MP3", "MP3", starting("\xFF\xFB\x90\x64\0\0"sv)),
      recording("MP3 behind an ID3 tag", "MP3",
                starting("ID3\x04\0\0\0\0\x08\x01TIT2\0\0\0\x05\0\0\x03Song"sv)),
      recording("FLAC behind a short ID3 tag", "FLAC",
                starting("ID3\x03\0\0\0\0\0\x04\0\0\0\0fLaC\0\0\0\x22"sv)),
      recording("AIFF", "AIFF",
                starting("FORM\0\0\x10\x26" "AIFFCOMM\0\0\0\x12"sv)),
      recording("AIFF-C", "AIFF-C",
                starting("FORM\0\0\x10\x26" "AIFCFVER\0\0\0\x04"sv)),
      recording("AU", "AU",
                starting(".snd\0\0\0\x18\xFF\xFF\xFF\xFF\0\0\0\x03\0\0\x1F\x40"sv)),
      recording("CAF", "CAF",
                starting("caff\0\x01\0\0desc\0\0\0\0\0\0\0\x20"sv)),
      recording("RF64", "RF64", starting("RF64\xFF\xFF\xFF\xFFWAVEds64"sv)),
      recording("Wave64", "Wave64",
                starting("riff\x2E\x91\xCF\x11\xA5\xD6\x28\xDB\x04\xC1\0\0"
                         "\x20\x10\0\0\0\0\0\0"
                         "wave\xF3\xAC\xD3\x11\x8C\xD1\0\xC0\x4F\x8E\xDB\x8A"sv)),
      // Named only where the bytes tell.
      {"text that begins as a tag", {"IN", "OUT"}, starting("ID3 tags, a list"sv),
       "'{out}' is not an image" + not_replaced},
      {"MPEG audio of the free format", {"IN", "OUT"},
       starting("\xFF\xFB\x00\x64\0\0"sv),
       "'{out}' is not an image" + not_replaced},
      {"a text file", {"IN", "OUT"}, Bytes(100, 'x'),
       "'{out}' is not an image" + not_replaced},
      {"an image's size, but not its first slot", {"IN", "OUT"},
       [] {
         // Samples of 0 have no one-bits, so the sound's slots are all zeros. Byte 40 lies in the
         // second copy of sample 0, bytes 32 to 63, where the flipped bit is a one with no place
         // in any period of that shape.
         Bytes b = flash::testing::ReferenceImage(PlainWav(Bytes(10, 0)));
         b[40] ^= 0x01;
         return b;
       }(),
       "'{out}' is an image damaged at byte 40 (0x28), sample 0" + not_replaced},
      {"32 KiB of zeros, then anything", {"IN", "OUT"},
       noise_from(Bytes(8 * mib, 0), 32768),
       "'{out}' is not an image from byte 32,768 (0x8000) on" + not_replaced},
      {"512 zero bytes, then anything", {"IN", "OUT"},
       noise_from(Bytes(flash::kImageSize, 0), 512),
       "'{out}' is not an image from byte 512 (0x200) on" + not_replaced},
      {"an image's first slot, then anything", {"IN", "OUT"},
       noise_from(image, 192),
       "'{out}' is not an image from byte 192 (0xC0) on" + not_replaced},
      {"an image damaged deep inside", {"IN", "OUT"},
       flipped(padded(flash::kImageSize, std::nullopt), 2000003),
       "'{out}' is an image damaged at byte 2,000,003 (0x1E8483), sample 10,416" +
           not_replaced},
      {"an image whose padding is damaged", {"--pad-to", "8M", "IN", "OUT"},
       flipped(padded(8 * mib, std::nullopt), 6000001),
       "'{out}' is an image damaged at byte 6,000,001 (0x5B8D81), in the "
       "padding" + not_replaced},
      {"an image padded with erased bytes", {"--pad-to", "8M", "IN", "OUT"},
       padded(8 * mib, 0xFF),
       "'{out}' is not an image from byte 4,194,320 (0x400010) on" +
           not_replaced},
      // Its first bytes, FF FC 00 00, look like an MPEG frame to a decoder.
      {"an earlier image", {"IN", "OUT"}, image, ""},
      {"an empty file", {"IN", "OUT"}, Bytes{}, ""},
      {"an image padded for a larger chip", {"--pad-to", "8M", "IN", "OUT"},
       padded(8 * mib, std::nullopt), ""},
      {"a chip's size of zeros", {"IN", "OUT"}, Bytes(flash::kImageSize, 0), ""},
      {"a larger chip's size of zeros", {"IN", "OUT"}, Bytes(8 * mib, 0), ""},
  };
  for (const Case& c : cases) {
    // Each case runs twice, without and with -f, and with -f all of them must succeed, even the
    // one whose output is its own input.
    for (bool force : {false, true}) {
      // The first run may have replaced the output, and in the case of the input itself the second
      // one destroys the input. Hence each run starts from an empty folder with the files written
      // anew.
      fs::remove_all(dir_);
      fs::create_directories(dir_);
      std::string in = Put("in.wav", other);
      std::string image = Put("image.bin", flash::testing::ReferenceImage(other));
      std::string out = c.old_output ? Put("out", *c.old_output) : in;
      std::vector<std::string> args = c.args;
      for (std::string& a : args) {
        if (a == "IN") a = in;
        if (a == "OUT") a = out;
        if (a == "IMAGE") a = image;
      }
      if (force) args.insert(args.begin(), "-f");
      const Bytes before = flash::testing::ReadFile(out);
      Result r = RunWav2flash(args);
      std::string refusal = c.refusal;
      // At most one placeholder stands in a refusal, so one search for each name is enough. A
      // refusal that names a file twice would keep its second placeholder and never match.
      for (const auto& [from, to] : {std::pair{"{in}", in}, std::pair{"{out}", out}}) {
        if (std::size_t at = refusal.find(from); at != std::string::npos) {
          refusal.replace(at, std::string(from).size(), to);
        }
      }
      if (!force && !refusal.empty()) {
        EXPECT_EQ(r.status, 1) << c.name;
        EXPECT_EQ(r.err, "wav2flash: " + refusal + "\n") << c.name;
        EXPECT_EQ(flash::testing::ReadFile(out), before) << c.name;
      } else {
        EXPECT_EQ(r.status, 0) << c.name << (force ? ", forced: " : ": ") << r.err;
        // None of the old contents equals what the run should write, so a difference is enough to
        // show that the file was replaced. A new case has to keep to this, or it would fail though
        // the program did right.
        EXPECT_NE(flash::testing::ReadFile(out), before) << c.name;
      }
    }
  }
}

// What stands at the output's name when the image takes it is what the
// guard's rule lets be replaced, not only what stood there when the program
// began: a file that came or changed meanwhile (here while the input, a
// FIFO or a named pipe, was not yet written) is judged again, and replaced
// only if it is an earlier image or empty; else it stays as it is, nothing
// is left beside it, and the message says that it changed. With -f
// anything is replaced.
TEST_F(Wav2flashTest, WhatChangedAtTheOutputWhileTheImageWasMadeIsJudgedAgain) {
  const Bytes input = PlainWav(Ramp(1000));
  const Bytes image = flash::testing::ReferenceImage(input);
  const Bytes earlier = flash::testing::ReferenceImage(PlainWav(Ramp(50)));
  const Bytes other = flash::testing::ReferenceImage(PlainWav(Ramp(300)));
  const Bytes song = PlainWav(Ramp(5000));
  // These texts start at the quote that closes the output's name; the path is put before them when
  // the message is compared, as it is not known in the table.
  const std::string changed =
      "' changed while the image was made, and what is there now ";
  const std::string not_replaced = ": it is not replaced without -f (--force)";
  // The two ways to change the file differ in what could notice them: one written over in place
  // keeps its identity and changes its contents, while a rename puts another file at the same
  // name. An image must be judged again after either. A case with a refusal needs `meanwhile`,
  // since the check of what is left reads it without asking.
  struct Case {
    const char* name;
    std::vector<std::string> options;
    std::optional<Bytes> before;     // at the output as the program starts
    std::optional<Bytes> meanwhile;  // put there while the input waits
    bool in_place;  // written over the file there, else renamed over it
    std::string refusal;  // after the output's name; "" when replaced
  } cases[] = {
      {"a recording where there was nothing", {}, std::nullopt, song, false,
       changed + "is a recording (RIFF/WAVE)" + not_replaced},
      {"an image replaced by a recording", {}, earlier, song, false,
       changed + "is a recording (RIFF/WAVE)" + not_replaced},
      {"an image written over with a recording", {}, earlier, song, true,
       changed + "is a recording (RIFF/WAVE)" + not_replaced},
      {"an image written over with something else", {}, earlier,
       Bytes(100, 'x'), true, changed + "is not an image" + not_replaced},
      {"an image damaged meanwhile", {}, earlier,
       [&] {
         // 3,000,000 / 192 is exactly 15,625, so the flipped bit is in the first byte of that
         // sample's slot. One bit deep inside is enough to turn a file that could be replaced into
         // one that is kept, so a look at its first bytes alone would not do.
         Bytes b = earlier;
         b[3000000] ^= 0x01;
         return b;
       }(),
       true,
       changed + "is an image damaged at byte 3,000,000 (0x2DC6C0), sample "
                 "15,625" + not_replaced},
      {"a WAV file of --decode where there was nothing", {"--decode"},
       std::nullopt, song, false,
       "' changed while the WAV file was made, and what is there now is a "
       "recording (RIFF/WAVE)" + not_replaced},
      {"an image replaced by another image", {}, earlier, other, false, ""},
      {"an image written over with another image", {}, earlier, other, true,
       ""},
      {"an empty file where there was nothing", {}, std::nullopt, Bytes{},
       false, ""},
      {"an image left as it was", {}, earlier, std::nullopt, false, ""},
      {"nothing, and nothing came", {}, std::nullopt, std::nullopt, false, ""},
      {"a recording where there was nothing, with -f", {"-f"}, std::nullopt,
       song, false, ""},
      {"an image written over with a recording, with -f", {"-f"}, earlier,
       song, true, ""},
  };
  for (const Case& c : cases) {
    fs::remove_all(dir_);
    fs::create_directory(dir_);
    const std::string out = Path("out.bin");
    if (c.before) Put("out.bin", *c.before);
    // Only the position at the front is looked at, so a case of --decode has to give it as its
    // first option. It decides what is fed to the held input: an image to decode, or else the WAV
    // file to convert.
    const bool decode = !c.options.empty() && c.options[0] == "--decode";
    std::vector<std::string> args = c.options;
    args.insert(args.end(), {"{held}", out});
    // The callback runs while the program still waits for its input, after it has started with
    // what `before` put at the output. The input is sent afterwards, so the change falls between
    // the first judgement and the moment when the result takes its place.
    Result r = wav2flash::testing::RunWithInputHeldBack(
        args, decode ? image : input, [&] {
          if (!c.meanwhile) return;
          if (c.in_place) {
            Put("out.bin", *c.meanwhile);
          } else {
            // The new file is written under another name and then renamed over the output. This
            // gives the output's name a different file in one step, and the name 'new' is gone
            // afterwards, as the listing at the end requires.
            Put("new", *c.meanwhile);
            fs::rename(flash::testing::FsPath(Path("new")),
                       flash::testing::FsPath(out));
          }
        });
    if (!c.refusal.empty()) {
      EXPECT_EQ(r.status, 1) << c.name;
      EXPECT_EQ(r.err, "wav2flash: '" + out + c.refusal + "\n") << c.name;
      EXPECT_EQ(Get("out.bin"), *c.meanwhile) << c.name;
    } else {
      EXPECT_EQ(r.status, 0) << c.name << ": " << r.err;
      // Compares with the image of the input, so this branch fits conversions only. A case of
      // --decode that succeeds would leave a WAV file here and need its own expected bytes.
      EXPECT_EQ(flash::testing::Difference(Get("out.bin"), image), "")
          << c.name;
    }
    // The folder may hold nothing but the output, whether it was replaced or kept: a result that
    // was finished but then refused must not stay behind under a temporary name.
    EXPECT_EQ(Listing(), std::set<std::string>{"out.bin"}) << c.name;
  }
}

// Without OUTPUT the image goes beside the input, its extension replaced.
TEST_F(Wav2flashTest, OutputBesideTheInput) {
  const Bytes input = PlainWav(Ramp(100));
  fs::create_directory(flash::testing::FsPath(Path("d.x")));
  // The folder's own name has a dot, for the sake of the second pair: 'take' has no extension, and
  // a search for the last dot in the whole path would find the folder's and give 'd.bin'. The
  // extension must be looked for in the file's name alone, so '.bin' is added to 'take'.
  for (const auto& [in, out] : std::vector<std::pair<std::string, std::string>>{
           {"d.x/song.wav", "d.x/song.bin"}, {"d.x/take", "d.x/take.bin"}}) {
    Put(in, input);
    Result r = RunWav2flash({in}, flash::testing::PathString(dir_));
    EXPECT_EQ(r.status, 0) << in << r.err;
    EXPECT_EQ(flash::testing::Difference(Get(out),
                                         flash::testing::ReferenceImage(input)),
              "")
        << in;
  }
  // An input named .bin would be its own image.
  Put("old.bin", input);
  // Replacing the extension gives the same name back, and the file holds WAV data despite its
  // name. The refusal is that for the input itself, the same as when both names are given, so
  // leaving out OUTPUT does not get past the guard.
  Result r = RunWav2flash({"old.bin"}, flash::testing::PathString(dir_));
  EXPECT_EQ(r.status, 1);
  EXPECT_EQ(r.err, "wav2flash: 'old.bin' is the input itself: it is not "
                   "replaced without -f (--force)\n");
}


}  // namespace
