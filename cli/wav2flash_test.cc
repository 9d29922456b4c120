// Runs the built wav2flash as a process and checks what a user sees: exit
// status, standard output and error, and the image written.
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <iterator>
#include <thread>

#include "convert/image_testing.h"

namespace fs = std::filesystem;

namespace {

struct Result {
  int status = -1;
  std::string out, err;
};

std::string Drain(int fd) {
  std::string s;
  char buf[4096];
  for (ssize_t n; (n = read(fd, buf, sizeof buf)) > 0;) s.append(buf, n);
  close(fd);
  return s;
}

Result RunWav2flash(std::vector<std::string> args, const std::string& cwd = "") {
  args.insert(args.begin(), WAV2FLASH_PATH);
  int out[2], err[2];
  if (pipe(out) != 0 || pipe(err) != 0) return {};
  pid_t pid = fork();
  if (pid == 0) {
    if (!cwd.empty() && chdir(cwd.c_str()) != 0) _exit(126);
    dup2(out[1], 1);
    dup2(err[1], 2);
    close(out[0]);
    close(err[0]);
    std::vector<char*> argv;
    for (auto& a : args) argv.push_back(a.data());
    argv.push_back(nullptr);
    execv(argv[0], argv.data());
    _exit(127);
  }
  close(out[1]);
  close(err[1]);
  Result r;
  std::thread drain_err([&] { r.err = Drain(err[0]); });
  r.out = Drain(out[0]);
  drain_err.join();
  int status = 0;
  waitpid(pid, &status, 0);
  r.status = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
  return r;
}

class Wav2flashTest : public ::testing::Test {
 protected:
  void SetUp() override {
    std::string pattern = (fs::temp_directory_path() / "wzc-XXXXXX").string();
    ASSERT_NE(mkdtemp(pattern.data()), nullptr);
    dir_ = pattern;
  }
  void TearDown() override { fs::remove_all(dir_); }
  std::string Path(const std::string& name) const { return dir_ / name; }
  fs::path dir_;
};

TEST_F(Wav2flashTest, ConvertsQuietly) {
  std::vector<std::uint8_t> input(300);
  for (std::size_t i = 0; i < input.size(); ++i) input[i] = static_cast<std::uint8_t>(i * 7);
  std::ofstream(Path("in.wav"), std::ios::binary)
      .write(reinterpret_cast<const char*>(input.data()), input.size());
  Result r = RunWav2flash({Path("in.wav"), Path("out.bin")});
  EXPECT_EQ(r.status, 0);
  EXPECT_EQ(r.out, "");
  EXPECT_EQ(r.err, "");
  std::ifstream f(Path("out.bin"), std::ios::binary);
  std::vector<std::uint8_t> image(std::istreambuf_iterator<char>(f), {});
  EXPECT_EQ(flash::testing::Difference(image,
                                       flash::testing::ReferenceImage(input)),
            "");
}

TEST_F(Wav2flashTest, FileNamesMayBeginWithADashAfterTheEndOfOptions) {
  std::ofstream(Path("-in.wav")) << "x";
  Result r = RunWav2flash({"--", "-in.wav", "-out.bin"}, dir_);
  EXPECT_EQ(r.status, 0) << r.err;
  EXPECT_EQ(fs::file_size(Path("-out.bin")), 4194304u);
}

TEST_F(Wav2flashTest, FailureIsReportedWithStatusOne) {
  Result r = RunWav2flash({Path("missing.wav"), Path("out.bin")});
  EXPECT_EQ(r.status, 1);
  EXPECT_EQ(r.out, "");
  EXPECT_EQ(r.err, "wav2flash: cannot open '" + Path("missing.wav") +
                       "' for reading: No such file or directory\n");
  EXPECT_FALSE(fs::exists(Path("out.bin")));
}

TEST(Wav2flashUsageTest, UsageErrorsGiveStatusTwo) {
  const std::string usage =
      "usage: wav2flash INPUT.wav OUTPUT.bin\n"
      "       wav2flash --help | --version\n";
  struct Case {
    std::vector<std::string> args;
    std::string why;
  } cases[] = {
      {{}, "missing file name"},
      {{"a.wav"}, "missing file name"},
      {{"a.wav", "b.bin", "c.bin"}, "too many file names"},
      {{"--frobnicate", "a.wav", "b.bin"}, "unknown option '--frobnicate'"},
  };
  for (const Case& c : cases) {
    Result r = RunWav2flash(c.args);
    EXPECT_EQ(r.status, 2) << c.why;
    EXPECT_EQ(r.out, "");
    EXPECT_EQ(r.err, "wav2flash: " + c.why + "\n" + usage);
  }
}

TEST(Wav2flashUsageTest, HelpAndVersion) {
  for (const char* flag : {"-h", "--help"}) {
    Result r = RunWav2flash({flag});
    EXPECT_EQ(r.status, 0);
    EXPECT_EQ(r.out.rfind("usage: wav2flash INPUT.wav OUTPUT.bin\n", 0), 0u);
    EXPECT_NE(r.out.find("4,194,304 bytes"), std::string::npos);
    EXPECT_EQ(r.err, "");
  }
  Result r = RunWav2flash({"--version"});
  EXPECT_EQ(r.status, 0);
  EXPECT_EQ(r.out, std::string("wav2flash ") + WZC_VERSION + "\n");
}

}  // namespace
