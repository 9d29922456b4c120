// wav2flash and its module on Linux: the program itself loads no audio
// library; a copy of it finds the module relative to itself, and without a
// module it can use (none, a file that is no shared library, a module of
// another build) the commands that need one fail with its path, while the
// others work as ever.
#include <gtest/gtest.h>

#include <array>
#include <cstdio>
#include <filesystem>
#include <optional>
#include <regex>
#include <string>
#include <tuple>
#include <vector>

#include "cli/testing/wav2flash_prepare.h"
#include "cli/testing/wav2flash.h"

namespace fs = std::filesystem;

namespace {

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
    // A recording at the output is refused all the same, without its kind.
    r = Copy({tone, flac});
    EXPECT_EQ(r.status, 1);
    EXPECT_EQ(r.err, "wav2flash: '" + flac +
                         "' is not an image: it is not replaced without -f "
                         "(--force)\n");
  }
}

}  // namespace
