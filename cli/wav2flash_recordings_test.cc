// Runs wav2flash --fit, --prepare and --verify as a process on the short
// recordings kept in prepare/testdata (made once with Debian's encoders,
// see make-recordings there): a decoder of each format, mixdown, the
// resampler and the dither all give the same bytes on every build the
// tests run.
#include <gtest/gtest.h>

#include <cstdint>
#include <filesystem>
#include <iomanip>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "cli/testing/wav2flash.h"
#include "convert/testing/file.h"
#include "convert/flash_image.h"
#include "convert/testing/image.h"
#ifdef _WIN32
#include "convert/testing/windows_process.h"
#endif

namespace fs = std::filesystem;

namespace {

using flash::testing::Bytes;
using flash::testing::FsPath;
using wav2flash::testing::Result;
using wav2flash::testing::RunWav2flash;
using wav2flash::testing::Wav2flashTest;

// "réc ж.flac"
const std::string kRec = "r\xC3\xA9" "c \xD0\xB6";
// "ä", "ö"
const std::string kAe = "\xC3\xA4", kOe = "\xC3\xB6";

class Wav2flashRecordingsTest : public Wav2flashTest {};

// The recording `name` where the build keeps them: in the sources on
// POSIX, beside the test program on Windows.
std::string Recording(const std::string& name) {
#ifdef _WIN32
  return flash::testing::ProgramBesideThisOne("recordings\\" + name);
#else
  return std::string(WZC_RECORDINGS) + "/" + name;
#endif
}

// What a table compares: the size and the FNV-1a fingerprint of the bytes.
std::string Print(std::size_t size, std::uint64_t fingerprint) {
  std::ostringstream s;
  s << size << " bytes, FNV-1a 0x" << std::hex << std::setw(16)
    << std::setfill('0') << fingerprint;
  return s.str();
}
std::string Print(const Bytes& bytes) {
  return Print(bytes.size(), flash::testing::Fingerprint(bytes));
}

// A recording, the options of --fit and --prepare, what their files must
// be and the notes they give.
struct RecordingCase {
  std::string recording;
  std::vector<std::string> options;
  std::uint64_t fit;
  std::size_t prepared_size;
  std::uint64_t prepared;
  // The note of --fit on a recording that fills less than a quarter of
  // the image: "0.50 s of 2.73 s".
  std::string fills = "";
  // The note of --voice after the recording's name, of --fit and
  // --prepare: "0.68 s from 0.01 s on at ...".
  std::string voice = "";
};

const RecordingCase kRecordingCases[] = {
    {"chirp.mp3", {}, 0x2d44918eac3d6a9du,
     6732, 0xd816af9604306dabu},
    {"chirp.mp3", {"--normalize"}, 0xd8b23e563fdf5b49u,
     6732, 0x7f5870ee37013570u},
    {"two-tone.flac", {}, 0xd87edd4f1517ca25u,
     4044, 0xc83f1ec4391f0c8bu, "0.50 s of 2.73 s"},
    {"two-tone.flac", {"--start", "0.1"}, 0x93b8888d2f112455u,
     3244, 0x87f768d8b0e21b6au, "0.40 s of 2.73 s"},
    {"speech.ogg", {}, 0xd1d7cb2e5c18e061u,
     6444, 0x65fc2028e51c278bu},
    {"speech.ogg", {"--rate", "11025"}, 0xa25d5dbdc3c97cb5u,
     8864, 0xf83ee234cf249c5au},
    {"noise-bursts.opus", {}, 0x2d74e5daed7da6c9u,
     4844, 0xa106a506c5a88f2cu, "0.60 s of 2.73 s"},
    {"noise-bursts.opus", {"--start", "0.1", "--normalize"}, 0x5544c9034e73f5cdu,
     4044, 0x0e7261dd46c5c279u, "0.50 s of 2.73 s"},
    {"pluck.aiff", {}, 0x862c0e5c532ea555u,
     2444, 0xe2fe144669610d32u, "0.30 s of 2.73 s"},
    {"pluck.aiff", {"--normalize"}, 0xd6cdd16f09ebb761u,
     2444, 0xdea954a97154fd24u, "0.30 s of 2.73 s"},
    {"stereo.wav", {}, 0xf031cfc1760a334du,
     1644, 0xd27c80f4aa32c600u, "0.20 s of 2.73 s"},
    {"stereo.wav", {"--rate", "11025"}, 0x3b11b59615536241u,
     2250, 0xfa866a68222b8a1eu, "0.20 s of 1.98 s"},
    {"speech.ogg", {"--voice"}, 0xe233f037ef5d72c9u,
     5514, 0x18964fc404d5dbe1u, "",
     "0.68 s from 0.01 s on at -17.9 LUFS; the image plays it at -10.9 LUFS"},
    {kRec + ".flac", {}, 0x89839f597dbd7645u,
     2444, 0x2191791a833c8ab7u, "0.30 s of 2.73 s"},
    // Loud to both ends, so that the fades shape the sound itself: of
    // 80 samples at 8,000 Hz, of 441 at 44,100 Hz.
    {"two-tone.flac", {"--voice"}, 0xfa50757029f654adu,
     4044, 0x5ff0828c3d94de4au, "0.50 s of 2.73 s",
     "0.50 s from 0.00 s on at -10.4 LUFS; the image plays it at -6.1 LUFS"},
    {"stereo.wav", {"--rate", "44100", "--normalize"}, 0xeca1e7b96e88e63du,
     8864, 0xc55e8e844baf707au},
    {"noise-bursts.opus", {"--voice", "--rate", "11025"}, 0x88389c9c04e9efddu,
     6660, 0x56968c511bacb77eu, "",
     "0.60 s from 0.00 s on at -26.5 LUFS; the image plays it at -9.4 LUFS"},
    // A rate that is no whole number of hertz: 12,345,678 / 1,536.
    {"chirp.mp3", {"--voice", "--clock", "12345678"}, 0x9760dde8b755d14du,
     6588, 0x9f0803cd5e2e4251u, "",
     "0.81 s from 0.02 s on at -9.0 LUFS; the image plays it at -5.9 LUFS"},
};

// The image of --fit and the WAV file of --prepare of each recording are
// the same bytes on every build that the tests run: these fingerprints are
// those of the Linux build (x86-64), and the Windows builds (i686 and
// x86-64, under Wine) must give the very same. Not every recording makes
// the same bytes on every build (prepare/finish.h says why), but these
// do. Each image is also the one --verify finds for the recording.
TEST_F(Wav2flashRecordingsTest, SameBytesOnEveryBuild) {
  for (const RecordingCase& c : kRecordingCases) {
    std::string what = c.recording;
    for (const std::string& o : c.options) what += " " + o;
    const std::string recording = Recording(c.recording);
    auto run = [&](const std::string& command, const std::string& first,
                   const std::string& second) {
      std::vector<std::string> args = {command};
      if (command != "--verify") args.insert(args.begin(), "-f");
      args.insert(args.end(), c.options.begin(), c.options.end());
      args.insert(args.end(), {first, second});
      return RunWav2flash(args);
    };
    const std::string note = "wav2flash: note: '" + recording + "'";
    const std::string voice =
        c.voice.empty() ? "" : note + ": " + c.voice + "\n";
    const std::string fills =
        c.fills.empty() ? ""
                        : note + " fills " + c.fills + "; the rest is silence\n";
    Result r = run("--fit", recording, Path("out.bin"));
    ASSERT_EQ(r.status, 0) << what << ": " << r.err;
    EXPECT_EQ(r.err, voice + fills) << what;
    EXPECT_EQ(Print(Get("out.bin")), Print(flash::kImageSize, c.fit))
        << what << ": the image of --fit";
    r = run("--prepare", recording, Path("out.wav"));
    ASSERT_EQ(r.status, 0) << what << ": " << r.err;
    EXPECT_EQ(r.err, voice) << what;
    EXPECT_EQ(Print(Get("out.wav")), Print(c.prepared_size, c.prepared))
        << what << ": the WAV file of --prepare";
    r = run("--verify", Path("out.bin"), recording);
    EXPECT_EQ(r.status, 0) << what << ": " << r.err;
    EXPECT_EQ(r.out, "'" + Path("out.bin") + "' is the --fit image of '" +
                         recording + "'\n")
        << what;
  }
}

// A recording whose name is not ASCII is read by that name, and what is
// written from it takes the names given or made for it exactly, given
// from the folder as the current one: on Windows these are names outside
// the ANSI code page, which libsndfile's own sf_open would not find.
TEST_F(Wav2flashRecordingsTest, NamesThatAreNotAscii) {
  const std::string flac = kRec + ".flac";
  const std::string folder = flash::testing::PathString(dir_);
  fs::copy_file(FsPath(Recording(flac)), FsPath(Path(flac)));
  fs::copy_file(FsPath(Recording(flac)), FsPath(Path("rec.flac")));

  Result r = RunWav2flash({"--prepare", flac, kAe + ".wav"}, folder);
  EXPECT_EQ(r.status, 0) << r.err;
  EXPECT_EQ(r.err, "");
  ASSERT_EQ(RunWav2flash({"--prepare", "rec.flac", "rec.wav"}, folder).status, 0);
  EXPECT_EQ(Get(kAe + ".wav"), Get("rec.wav"));

  // The image beside it, and --verify of it.
  r = RunWav2flash({"--fit", flac}, folder);
  EXPECT_EQ(r.status, 0) << r.err;
  EXPECT_EQ(Listing(), (std::set<std::string>{flac, kRec + ".bin", kAe + ".wav",
                                              "rec.flac", "rec.wav"}));
  r = RunWav2flash({"--verify", kRec + ".bin", flac}, folder);
  EXPECT_EQ(r.status, 0) << r.err;
  EXPECT_EQ(r.out, "'" + kRec + ".bin' is the --fit image of '" + flac + "'\n");

  // The name whole in what wav2flash says, and the recording known as one
  // at the output.
  struct Case {
    std::vector<std::string> args;
    std::string err;
  } cases[] = {
      {{"--prepare", "--start", "1", flac, kOe + ".wav"},
       "wav2flash: '" + flac + "' lasts 0.300 s: there is nothing from 1.000 s on\n"},
      {{"--fit", kAe + ".wav", flac},
       "wav2flash: '" + flac + "' is a recording (FLAC): it is not replaced "
       "without -f (--force); did you swap INPUT and OUTPUT?\n"},
  };
  for (const Case& c : cases) {
    r = RunWav2flash(c.args, folder);
    EXPECT_EQ(r.status, 1) << c.err;
    EXPECT_EQ(r.err, c.err);
  }
  EXPECT_FALSE(fs::exists(FsPath(Path(kOe + ".wav"))));
  EXPECT_EQ(Get(flac), flash::testing::ReadFile(Recording(flac)));
}

}  // namespace
