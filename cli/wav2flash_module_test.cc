// wav2flash and its module on Linux: the program itself loads no audio
// library, and a conversion or --decode loads none whatever stands at its
// output; a copy of it finds the module relative to itself, and without a
// module it can use (none, a file that is no shared library, a FIFO, one cut
// short, one of another machine or build) the commands that need one fail
// with its path, while the others work as ever; a module that another user
// could have planted is refused before any of its code runs.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <functional>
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
#include "prepare/module.h"

namespace fs = std::filesystem;

namespace {

using flash::testing::Bytes;
using prepare::testing::Sine;
using prepare::testing::WriteRecording;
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

  // Runs the copy under a time limit, so that a copy that blocks ends
  // (status 124) instead of the test.
  Result Copy(std::vector<std::string> args) {
    args.insert(args.begin(), {"10", run_.program});
    wav2flash::testing::Run run = run_;
    run.program = WZC_TIMEOUT;
    return RunWav2flash(std::move(args), run);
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
  const Bytes built = flash::testing::ReadFile(WZC_MODULE_BUILT);
  const auto cut = [&](std::size_t size) {
    return Bytes(built.begin(), built.begin() + static_cast<std::ptrdiff_t>(size));
  };
  // The module with another machine in its ELF header (e_machine, at 18).
  Bytes foreign = built;
  const int machine = foreign[18] | foreign[19] << 8;
  const int elsewhere = machine == 62 ? 183 : 62;  // x86-64, AArch64
  foreign[18] = elsewhere & 0xFF;
  foreign[19] = elsewhere >> 8;
  // Its class and byte order (EI_CLASS, EI_DATA), as the message gives them.
  const std::string ours =
      std::to_string(built[4]) + ", " + std::to_string(built[5]) + ", ";
  const std::string cut_short =
      " bytes, fewer than its ELF headers describe (it is cut short): install it again\n";
  const struct {
    const char* what;
    std::optional<Bytes> file;  // at the module's place
    std::string before, after;  // the message, around the option that needs it
    bool fifo = false;          // a FIFO at the module's place instead
  } cases[] = {
      {"no module", std::nullopt, cannot, "' needs: No such file or directory\n"},
      {"not a shared library", flash::testing::Text(std::string(4096, '#')),
       cannot, "' needs: invalid ELF header\n"},
      {"a module of another version", flash::testing::ReadFile(WZC_OTHER_MODULE),
       other,
       "' needs is of version 0.0.0+other, not of this wav2flash's " WZC_PREPARE_MODULE_VERSION
       ": install the two together\n"},
      {"a module of this version whose table has another size",
       flash::testing::ReadFile(WZC_OTHER_SIZE_MODULE), other,
       "' needs has a table of " + std::to_string(sizeof(WzcPrepareModule) + 8) +
           " bytes, not of the " + std::to_string(sizeof(WzcPrepareModule)) +
           " of this wav2flash: install the two together\n"},
      // Opened without blocking, and refused as no regular file.
      {"a FIFO", std::nullopt, cannot,
       "' needs: it is a FIFO, not a regular file: install the module there\n", true},
      // Its segments would be mapped past the file's end: SIGBUS.
      {"cut to 4 KiB", cut(4096), cannot, "' needs: it has 4,096" + cut_short},
      {"cut to 64 KiB", cut(65536), cannot, "' needs: it has 65,536" + cut_short},
      {"built for another machine", foreign, cannot,
       "' needs: it is built for another machine than this program (its ELF "
       "class, byte order and machine are " +
           ours + std::to_string(elsewhere) + "; this program's are " + ours +
           std::to_string(machine) + "): install the module built with wav2flash\n"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    fs::remove(module_);
    if (c.file) flash::testing::WriteFile(module_, *c.file);
    if (c.fifo) {
      ASSERT_EQ(mkfifo(module_.c_str(), 0644), 0);
    }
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

// Each status of a preparation that failed reaches the user as what it
// says, with the exit status of the command: a file that is no recording is
// compared with the plain image by --verify where that is meant (an 8-bit
// mono WAV file), and is an error elsewhere; every other failure is an
// error, also for --verify of an 8-bit mono WAV file. A module of this
// build fails as $WZC_STATUS_MODULE asks, with "status <n> of '<input>'".
TEST_F(Wav2flashCopyTest, EachFailureOfThePreparationIsToldAsItsStatusSays) {
  fs::copy_file(WZC_STATUS_MODULE, module_);
  const std::string song = Song("song.wav", 1);
  ASSERT_EQ(WriteRecording(Path("u8.wav"), SF_FORMAT_WAV | SF_FORMAT_PCM_U8, 8000, 1,
                           1, [](double t, int) { return 0.5 * Sine(440, t); }),
            "");
  const std::string u8 = Path("u8.wav");
  // Not the plain image of u8.wav, so that --verify asks the module too.
  const std::string image = Path("song.bin");
  ASSERT_EQ(RunWav2flash({"-q", "--fit", song, image}).status, 0);
  const std::string refused = "the module that prepares recordings refused what '";
  const struct {
    int status;
    std::vector<std::string> args;
    int exit;
    std::string err;  // after "wav2flash: "
  } cases[] = {
      {WZC_NOT_A_RECORDING, {"--fit", song, Path("out.bin")}, 1,
       "status 1 of '" + song + "'\n"},
      {WZC_NOT_A_RECORDING, {"--play", song}, 1, "status 1 of '" + song + "'\n"},
      {WZC_NOT_A_RECORDING, {"--verify", image, song}, 2, "status 1 of '" + song + "'\n"},
      // Told from the plain image alone: the first bytes differ.
      {WZC_NOT_A_RECORDING, {"--verify", image, u8}, 1,
       "'" + image + "' is not the image of '" + u8 + "': "},
      {WZC_CANNOT_READ, {"--prepare", song, Path("out.wav")}, 1,
       "status 2 of '" + song + "'\n"},
      {WZC_CANNOT_READ, {"--verify", image, u8}, 2, "status 2 of '" + u8 + "'\n"},
      {WZC_OUT_OF_MEMORY, {"--fit", song, Path("out.bin")}, 1,
       "cannot prepare '" + song + "': out of memory\n"},
      {WZC_OUT_OF_MEMORY, {"--verify", image, u8}, 2,
       "cannot prepare '" + u8 + "': out of memory\n"},
      {WZC_BAD_REQUEST, {"--fit", song, Path("out.bin")}, 1,
       refused + "--fit' asked of it: status 4 of '" + song + "'\n"},
      {WZC_BAD_REQUEST, {"--verify", image, u8}, 2,
       refused + "--verify' asked of it: status 4 of '" + u8 + "'\n"},
      {9, {"--fit", song, Path("out.bin")}, 1,
       "the module that prepares recordings gave '--fit' an unknown status (9): "
       "status 9 of '" + song + "'\n"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.args[0] + " " + c.args.back() + ", status " + std::to_string(c.status));
    wav2flash::testing::Environment env;
    env.Set("WZC_STATUS_MODULE", std::to_string(c.status));
    const Result r = Copy(c.args);
    EXPECT_EQ(r.status, c.exit) << r.err;
    EXPECT_EQ(r.err.substr(0, 11 + c.err.size()), "wav2flash: " + c.err);
    EXPECT_EQ(r.out, "");
    EXPECT_FALSE(fs::exists(Path("out.bin")));
    EXPECT_FALSE(fs::exists(Path("out.wav")));
  }
}

// Copies of wav2flash, each in a folder of its own below the test's, with a
// library at the place where the copy looks for its module: the module
// itself, or one planted there whose constructor would leave a marker.
class Wav2flashPlantedTest : public Wav2flashPrepareTest {
 protected:
  void SetUp() override {
    Wav2flashPrepareTest::SetUp();
    song_ = Song("song.wav", 0.5);
  }

  struct Placed {
    std::string top;      // the copy's folder, above bin
    std::string program;  // top/bin/wav2flash
    std::string module;   // where it looks for its module
    std::string next;     // the name in top on the module's way
  };

  // A row of a table: what is planted, whether only root can do so, and the
  // planting, which gives the reason of the refusal ("" for none).
  struct Case {
    const char* what;
    bool root;
    std::function<std::string(const Placed&)> plant;
  };

  Placed Install(const std::string& name) {
    Placed p;
    fs::create_directories(Path(name + "/bin"));
    p.top = fs::canonical(Path(name)).string();
    p.program = p.top + "/bin/wav2flash";
    fs::copy_file(WAV2FLASH_PATH, p.program);
    p.module =
        (fs::path(p.top) / "bin" / WZC_PREPARE_MODULE_PATH).lexically_normal().string();
    fs::create_directories(fs::path(p.module).parent_path());
    p.next = p.top + "/" + fs::path(p.module).lexically_relative(p.top).begin()->string();
    return p;
  }

  // --fit with the copy, in the test's folder, under a time limit.
  Result Fit(const Placed& p, const std::string& output) {
    wav2flash::testing::Run run;
    run.program = WZC_TIMEOUT;
    run.cwd = dir_.string();
    return RunWav2flash({"10", p.program, "-q", "--fit", song_, output}, run);
  }

  std::string Marker() { return Path("planted-module-ran"); }

  // Each row that root alone can set up is run only as root.
  void Refused(const std::vector<Case>& cases, bool root) {
    for (std::size_t i = 0; i < cases.size(); ++i) {
      const Case& c = cases[i];
      if (c.root != root) continue;
      SCOPED_TRACE(c.what);
      const Placed p = Install("copy" + std::to_string(i));
      const std::string reason = c.plant(p);
      const Result r = Fit(p, Path("out.bin"));
      EXPECT_EQ(r.status, 1);
      EXPECT_EQ(r.err, "wav2flash: cannot load the module '" + p.module +
                           "' that '--fit' needs: " + reason + "\n");
      EXPECT_FALSE(fs::exists(Marker()));
      EXPECT_FALSE(fs::exists(Path("out.bin")));
      fs::remove(Marker());
    }
  }

  static void Plant(const std::string& at) { fs::copy_file(WZC_PLANTED_MODULE, at); }

  // Moves the folder or file `from` to `to` and leaves a link to `target`
  // in its place.
  static void LinkInPlace(const std::string& from, const std::string& to,
                          const std::string& target) {
    fs::create_directories(fs::path(to).parent_path());
    fs::rename(from, to);
    fs::create_symlink(target, from);
  }

  static std::string Quoted(const std::string& path) { return "'" + path + "'"; }
  static std::string NotOurs(const std::string& who) {
    return who + " belongs to user 65534: the module and the folders above it "
                 "must be root's";
  }
  static std::string EveryoneWrites(const std::string& who, const std::string& path) {
    return who + " is writable by every user: the module and the folders above "
                 "it must be writable by no other user (chmod o-w '" + path + "')";
  }

  // The libraries that another user could have put at the module's place,
  // or changed, or made it lead to.
  std::vector<Case> Planted() {
    return {
        {"writable by every user", false,
         [](const Placed& p) {
           Plant(p.module);
           fs::permissions(p.module, fs::perms::others_write, fs::perm_options::add);
           return EveryoneWrites("it", p.module);
         }},
        {"writable by a group not root's", false,
         [](const Placed& p) {
           Plant(p.module);
           if (geteuid() == 0) {
             EXPECT_EQ(chown(p.module.c_str(), -1, 65534), 0);
           }
           fs::permissions(p.module, fs::perms::group_write, fs::perm_options::add);
           struct stat st {};
           EXPECT_EQ(stat(p.module.c_str(), &st), 0);
           EXPECT_NE(st.st_gid, 0u) << "root's group may write";
           return "it is writable by group " + std::to_string(st.st_gid) +
                  ": the module and the folders above it must be writable by no "
                  "group but root's (chmod g-w '" + p.module + "')";
         }},
        {"in a folder that every user may write to, not sticky", false,
         [](const Placed& p) {
           Plant(p.module);
           fs::permissions(p.top, fs::perms::all);
           return EveryoneWrites(Quoted(p.top), p.top);
         }},
        {"a link at the module's name, to a file of ours", false,
         [this](const Placed& p) {
           Plant(Path("elsewhere.so"));
           fs::create_symlink(Path("elsewhere.so"), p.module);
           return std::string(
               "it is a symbolic link, which is not followed: install the module "
               "itself there");
         }},
        {"behind a link to a folder that every user may write to", false,
         [this](const Placed& p) {
           fs::create_directory(Path("open"));
           fs::permissions(Path("open"), fs::perms::all);
           Plant(Path("open/") + fs::path(p.module).filename().string());
           const std::string folder = fs::path(p.module).parent_path().string();
           fs::remove(folder);
           const std::string open = fs::canonical(Path("open")).string();
           fs::create_symlink(open, folder);
           return EveryoneWrites(Quoted(open), open);
         }},
        {"of another user", true,
         [](const Placed& p) {
           Plant(p.module);
           EXPECT_EQ(chown(p.module.c_str(), 65534, -1), 0);
           return NotOurs("it");
         }},
        {"in a folder of another user", true,
         [](const Placed& p) {
           Plant(p.module);
           const std::string folder = fs::path(p.module).parent_path().string();
           EXPECT_EQ(chown(folder.c_str(), 65534, -1), 0);
           return NotOurs(Quoted(folder));
         }},
        // As /tmp/lib, made by another user, for a copy in /tmp/bin.
        {"in a sticky folder that every user may write to, below another "
         "user's name",
         true,
         [](const Placed& p) {
           Plant(p.module);
           fs::permissions(p.top, fs::perms::all | fs::perms::sticky_bit);
           EXPECT_EQ(chown(p.next.c_str(), 65534, -1), 0);
           return NotOurs(Quoted(p.next));
         }},
        {"behind another user's link in a sticky folder", true,
         [](const Placed& p) {
           Plant(p.module);
           fs::permissions(p.top, fs::perms::all | fs::perms::sticky_bit);
           LinkInPlace(p.next, p.top + "/real", "real");
           EXPECT_EQ(lchown(p.next.c_str(), 65534, -1), 0);
           return NotOurs(Quoted(p.next));
         }},
    };
  }

  std::string song_;
};

TEST_F(Wav2flashPlantedTest, RefusesWhatAnotherUserCouldPlantBeforeItRuns) {
  // Where it may be loaded, the planted library leaves its marker, and is
  // refused only then, as it has no table.
  const Placed p = Install("loaded");
  Plant(p.module);
  const Result r = Fit(p, Path("out.bin"));
  EXPECT_EQ(r.err, "wav2flash: cannot load the module '" + p.module +
                       "' that '--fit' needs: undefined symbol: wzc_prepare_module\n");
  EXPECT_TRUE(fs::exists(Marker()));
  fs::remove(Marker());

  Refused(Planted(), false);
}

TEST_F(Wav2flashPlantedTest, RefusesAnotherUsersModuleBeforeItRuns) {
  if (geteuid() != 0) GTEST_SKIP() << "needs root to give files away";
  Refused(Planted(), true);
}

// Where only root or the user could have put it, the module is loaded: in a
// sticky folder that others may write to, below a name of ours (a copy in
// /tmp/bin), and behind links of ours in its folders, as /lib is in Debian's
// merged /usr.
TEST_F(Wav2flashPlantedTest, LoadsAModuleOnlyRootOrTheUserCouldPlace) {
  ASSERT_EQ(RunWav2flash({"-q", "--fit", song_, Path("want.bin")}).status, 0);
  const std::vector<Case> cases = {
      {"in a sticky folder that every user may write to", false,
       [](const Placed& p) {
         fs::permissions(p.top, fs::perms::all | fs::perms::sticky_bit);
         return "";
       }},
      {"behind a relative link of ours", false,
       [](const Placed& p) {
         LinkInPlace(p.next, p.top + "/usr/" + fs::path(p.next).filename().string(),
                     "usr/" + fs::path(p.next).filename().string());
         return "";
       }},
      {"behind an absolute link of ours", false,
       [this](const Placed& p) {
         const std::string folder = fs::path(p.module).parent_path().string();
         fs::create_directory(Path("store"));
         const std::string store = fs::canonical(Path("store")).string();
         LinkInPlace(folder, store + "/modules", store + "/modules");
         return "";
       }},
      {"writable by root's group", true,
       [](const Placed& p) {
         const std::string folder = fs::path(p.module).parent_path().string();
         fs::permissions(folder, fs::perms::group_write, fs::perm_options::add);
         fs::permissions(p.module, fs::perms::group_write, fs::perm_options::add);
         return "";
       }},
  };
  for (std::size_t i = 0; i < cases.size(); ++i) {
    const Case& c = cases[i];
    SCOPED_TRACE(c.what);
    if (c.root && geteuid() != 0) continue;  // root's group is root's
    const Placed p = Install("copy" + std::to_string(i));
    fs::copy_file(WZC_MODULE_BUILT, p.module);
    c.plant(p);
    const std::string out = Path("got" + std::to_string(i) + ".bin");
    const Result r = Fit(p, out);
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(flash::testing::ReadFile(out), Get("want.bin"));
  }
}

}  // namespace
