// wav2flash and its module on Linux: the program itself loads no audio
// library; a copy of it finds the module relative to itself, and without a
// module it can use (none, a file that is no shared library, a module of
// another build) the commands that need one fail with its path, while the
// others work as ever.
#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <optional>
#include <regex>
#include <string>
#include <tuple>
#include <vector>

#include "cli/testing/wav2flash_play.h"
#include "cli/testing/wav2flash_prepare.h"
#include "cli/testing/wav2flash.h"
#include "convert/testing/file.h"
#include "convert/testing/wav.h"

namespace fs = std::filesystem;

namespace {

using flash::testing::Bytes;
using wav2flash::testing::Result;
using wav2flash::testing::RunWav2flash;
using wav2flash::testing::Wav2flashPrepareTest;

// The libraries that `path` names as NEEDED in its dynamic section.
std::string Needed(const std::string& path) {
  std::string out;
  const std::string command = std::string(READELF) + " -d '" + path + "'";
  FILE* p = popen(command.c_str(), "r");
  if (p == nullptr) return out;
  std::array<char, 4096> buffer;
  while (std::fgets(buffer.data(), buffer.size(), p) != nullptr) {
    const std::string line = buffer.data();
    if (line.find("(NEEDED)") != std::string::npos) out += line;
  }
  EXPECT_EQ(pclose(p), 0) << command;
  return out;
}

// The program links none of the libraries that decode and resample; its
// module links the two that it uses.
TEST(Wav2flashModuleTest, OnlyTheModuleNeedsAudioLibraries) {
  const std::regex audio(
      "libsndfile|libsoxr|FLAC|libogg|vorbis|opus|mpg123|mp3lame|gomp",
      std::regex::icase);
  const std::string program = Needed(WAV2FLASH_PATH);
  EXPECT_NE(program.find("libc.so"), std::string::npos) << program;
  EXPECT_FALSE(std::regex_search(program, audio)) << program;
  const std::string module = Needed(WZC_MODULE_BUILT);
  EXPECT_NE(module.find("[libsndfile.so"), std::string::npos) << module;
  EXPECT_NE(module.find("[libsoxr.so"), std::string::npos) << module;
}

// The files that the loader of each program run since `log` was set as
// LD_DEBUG_OUTPUT loaded, as it lists them with LD_DEBUG=files: one line
// each, "libc.so.6", or "/path/module.so (dynamically loaded)" for what a
// program opened itself.
std::string LoadedFiles(const fs::path& log) {
  std::string out;
  for (const fs::directory_entry& e : fs::directory_iterator(log.parent_path())) {
    if (!e.path().filename().string().starts_with(log.filename().string() + ".")) {
      continue;
    }
    std::ifstream in(e.path());
    // "  1234:\tfile=libc.so.6 [0];  needed by ./wav2flash [0]"
    const std::regex file("file=(\\S+) \\[[0-9]+\\]; +(dynamically loaded)?");
    for (std::string line; std::getline(in, line);) {
      std::smatch m;
      if (!std::regex_search(line, m, file)) continue;
      out += m[1].str() + (m[2].matched ? " (dynamically loaded)" : "") + "\n";
    }
    fs::remove(e.path());
  }
  return out;
}

// A conversion and --decode load no library but those the program needs
// (its C and C++ runtime), whatever stands at their output: the guard
// names a recording there from its first bytes, not through the module and
// libsndfile, also where it refuses to replace it.
TEST_F(Wav2flashPrepareTest, ConversionAndDecodeLoadNoLibraryOfTheirOwn) {
  const std::string tone =
      Put("tone.wav", flash::testing::PlainWav(flash::testing::Ramp(300)));
  ASSERT_EQ(RunWav2flash({tone, Path("tone.bin")}).status, 0);
  const Bytes flac = flash::testing::ReadFile(
      Song("song.flac", 1, SF_FORMAT_FLAC | SF_FORMAT_PCM_16));
  const Bytes mp3 = flash::testing::ReadFile(
      Song("song.mp3", 1, SF_FORMAT_MPEG | SF_FORMAT_MPEG_LAYER_III));
  const Bytes au = flash::testing::ReadFile(
      Song("song.au", 1, SF_FORMAT_AU | SF_FORMAT_PCM_16));
  // A kind that libsndfile reads and the guard does not name.
  const Bytes voc = flash::testing::ReadFile(
      Song("song.voc", 1, SF_FORMAT_VOC | SF_FORMAT_PCM_16));
  const Bytes text = flash::testing::Text(std::string(3000, 'x'));
  const std::string image = Path("tone.bin");
  const fs::path log = fs::path(Path("loader"));
  wav2flash::testing::Environment env;
  env.Set("LD_DEBUG", "files");
  env.Set("LD_DEBUG_OUTPUT", log.string());
  const struct {
    const char* what;
    std::vector<std::string> args;  // OUT: the output, holding `old` first
    std::optional<Bytes> old;
    int status;
  } cases[] = {
      {"a new image", {tone, "OUT"}, std::nullopt, 0},
      {"over an image", {tone, "OUT"}, Get("tone.bin"), 0},
      {"over FLAC, refused", {tone, "OUT"}, flac, 1},
      {"over MP3, refused", {tone, "OUT"}, mp3, 1},
      {"over AU, refused", {"--pad-to", "8M", tone, "OUT"}, au, 1},
      {"over VOC, refused", {tone, "OUT"}, voc, 1},
      {"over a text file, refused", {"-q", tone, "OUT"}, text, 1},
      {"over FLAC, forced", {"-f", tone, "OUT"}, flac, 0},
      {"--decode, new", {"--decode", image, "OUT"}, std::nullopt, 0},
      {"--decode over FLAC, refused", {"--decode", image, "OUT"}, flac, 1},
      {"--decode over VOC, refused", {"--decode", image, "OUT"}, voc, 1},
      {"--decode over a text file, refused", {"--decode", image, "OUT"}, text, 1},
      {"--verify of the plain image", {"--verify", image, tone}, std::nullopt, 0},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    const std::string out = Path("out");
    fs::remove(out);
    if (c.old) flash::testing::WriteFile(out, *c.old);
    std::vector<std::string> args = c.args;
    std::replace(args.begin(), args.end(), std::string("OUT"), out);
    Result r = RunWav2flash(args);
    EXPECT_EQ(r.status, c.status) << r.err;
    const std::string loaded = LoadedFiles(log);
    // The loader did list what it loaded.
    EXPECT_NE(loaded.find("libc.so"), std::string::npos) << loaded;
    EXPECT_EQ(loaded.find("dynamically loaded"), std::string::npos) << loaded;
    EXPECT_FALSE(std::regex_search(
        loaded, std::regex("sndfile|SDL|pulse|asound|soxr|ebur128|prepare",
                           std::regex::icase)))
        << loaded;
  }
}

class Wav2flashCopyTest : public Wav2flashPrepareTest {
 protected:
  void SetUp() override {
    Wav2flashPrepareTest::SetUp();
    fs::create_directory(Path("bin"));
    fs::copy_file(WAV2FLASH_PATH, Path("bin/wav2flash"));
    run_.program = Path("bin/wav2flash");
    // Where the copy looks: as the running program sees its folder.
    module_ = (fs::canonical(Path("bin")) / WZC_PREPARE_MODULE_PATH)
                  .lexically_normal()
                  .string();
    fs::create_directories(fs::path(module_).parent_path());
  }

  Result Copy(std::vector<std::string> args) {
    return RunWav2flash(std::move(args), run_);
  }

  wav2flash::testing::Run run_;
  std::string module_;
};

// With the module beside it as installed, the copy prepares as the built
// program does.
TEST_F(Wav2flashCopyTest, FindsTheModuleRelativeToItself) {
  fs::copy_file(WZC_MODULE_BUILT, module_);
  const std::string song = Song("song.wav", 1);
  ASSERT_EQ(RunWav2flash({"-q", "--fit", song, Path("want.bin")}).status, 0);
  Result r = Copy({"-q", "--fit", song, Path("got.bin")});
  EXPECT_EQ(r.status, 0) << r.err;
  EXPECT_EQ(Get("got.bin"), Get("want.bin"));
  r = Copy({"--verify", Path("got.bin"), song});
  EXPECT_EQ(r.status, 0) << r.err;
  const std::string flac = Song("song.flac", 1, SF_FORMAT_FLAC | SF_FORMAT_PCM_16);
  r = Copy({Put("tone.wav", flash::testing::PlainWav(flash::testing::Ramp(100))),
            flac});
  EXPECT_EQ(r.status, 1);
  EXPECT_EQ(r.err, "wav2flash: '" + flac +
                       "' is a recording (FLAC): it is not replaced without -f "
                       "(--force); did you swap INPUT and OUTPUT?\n");
}

TEST_F(Wav2flashCopyTest, WithoutAModuleItCanUse) {
  const std::string song = Song("song.wav", 1);
  const std::string flac = Song("song.flac", 1, SF_FORMAT_FLAC | SF_FORMAT_PCM_16);
  const std::string tone =
      Put("tone.wav", flash::testing::PlainWav(flash::testing::Ramp(300)));
  ASSERT_EQ(RunWav2flash({tone, Path("tone.bin")}).status, 0);
  ASSERT_EQ(RunWav2flash({"-q", "--fit", song, Path("song.bin")}).status, 0);
  const std::string cannot = "wav2flash: cannot load the module '" + module_ + "' that '";
  const std::string other = "wav2flash: the module '" + module_ + "' that '";
  const struct {
    const char* what;
    std::optional<Bytes> file;  // at the module's place
    std::string before, after;  // the message, around the option that needs it
  } cases[] = {
      {"no module", std::nullopt, cannot, "' needs: No such file or directory\n"},
      {"not a shared library", flash::testing::Text(std::string(4096, '#')),
       cannot, "' needs: invalid ELF header\n"},
      {"a module of another build", flash::testing::ReadFile(WZC_OTHER_MODULE),
       other,
       "' needs is of another build of wav2flash (0.0.0+other), not of this "
       "one (" WZC_PREPARE_MODULE_BUILD "): install the two together\n"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    fs::remove(module_);
    if (c.file) flash::testing::WriteFile(module_, *c.file);
    for (const auto& [args, flag, status] :
         {std::tuple{std::vector<std::string>{"--fit", song, Path("fit.bin")},
                     "--fit", 1},
          std::tuple{std::vector<std::string>{"--prepare", song, Path("out.wav")},
                     "--prepare", 1},
          // An image that is not the plain one of its input: only the
          // module could tell.
          std::tuple{std::vector<std::string>{"--verify", Path("song.bin"), song},
                     "--verify", 2}}) {
      Result r = Copy(args);
      EXPECT_EQ(r.status, status) << flag;
      EXPECT_EQ(r.err, c.before + flag + c.after);
      EXPECT_EQ(r.out, "");
    }
    EXPECT_FALSE(fs::exists(Path("fit.bin")));
    EXPECT_FALSE(fs::exists(Path("out.wav")));

    // The commands that need no module work as ever.
    Result r = Copy({"--version"});
    EXPECT_EQ(r.status, 0);
    EXPECT_EQ(r.out, "wav2flash " WZC_VERSION "\n");
    r = Copy({tone, Path("copy.bin")});
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(r.err, "");
    EXPECT_EQ(Get("copy.bin"), Get("tone.bin"));
    r = Copy({"--verify", Path("copy.bin"), tone});
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(r.out, "'" + Path("copy.bin") + "' is the image of '" + tone + "'\n");
    fs::remove(Path("back.wav"));
    r = Copy({"--decode", Path("copy.bin"), Path("back.wav")});
    EXPECT_EQ(r.status, 0) << r.err;
    r = Copy({"--info", tone});
    EXPECT_EQ(r.status, 0) << r.err;
    // A recording at the output is refused all the same, named from its
    // first bytes.
    r = Copy({tone, flac});
    EXPECT_EQ(r.status, 1);
    EXPECT_EQ(r.err, "wav2flash: '" + flac +
                         "' is a recording (FLAC): it is not replaced without -f "
                         "(--force); did you swap INPUT and OUTPUT?\n");
  }
}

}  // namespace
