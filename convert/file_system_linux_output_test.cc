// The output's states on Linux (file_system_linux_output.cc), through the
// output writer, against what a shared machine and bad luck bring: a power
// loss, a file system without modes and owners, a second user or a racing
// program in the output's folder, and a temporary file that cannot be
// removed. The order of the steps and their failures, and the rule judged
// at the rename, are tested on every platform in output_file_test.cc.
#include <fcntl.h>
#include <linux/filter.h>
#include <linux/seccomp.h>
#include <sys/prctl.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <cstddef>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <set>
#include <span>
#include <string>
#include <thread>
#include <vector>

#include "convert/conversion.h"
#include "convert/file_system_posix.h"
#include "convert/flash_image.h"
#include "convert/testing/child_posix.h"
#include "convert/testing/convert.h"
#include "convert/testing/file.h"
#include "convert/testing/file_system.h"
#include "convert/testing/image.h"
#include "convert/testing/output_file_posix.h"

namespace fs = std::filesystem;

namespace flash {
namespace {

using Bytes = std::vector<std::uint8_t>;
using testing::InChild;
using testing::kWays;
using testing::ModeOf;
using testing::ReadFile;
using testing::RecordingFiles;
using testing::ScopedFiles;
using testing::Way;
using testing::WriteFile;

using OutputTest = testing::OutputTestBase;

// Runs a shell command; true when it exits 0.
bool Shell(const std::string& command) {
  return std::system((command + " >/dev/null 2>&1").c_str()) == 0;
}

// A power loss right after a conversion that replaced an image, on ext4 in
// the mode that shows an unsynced rename (XFS always behaves so): the disk
// as it is at that moment, mounted again, holds the new image whole.
TEST_F(OutputTest, ReplacedImageSurvivesAPowerLoss) {
  if (geteuid() != 0) GTEST_SKIP() << "needs root for a loop device";
  const std::string disk = Path("disk.img"), mnt = Path("m"), copy = Path("lost.img");
  fs::create_directory(mnt);
  if (!Shell("truncate -s 64M " + disk) || !Shell("mkfs.ext4 -q -F " + disk) ||
      !Shell("mount -o loop,noauto_da_alloc,commit=1 " + disk + " " + mnt)) {
    GTEST_SKIP() << "no loop device or ext4 here";
  }
  const std::string output = mnt + "/image.bin";
  WriteFile(output, Bytes(kImageSize, 0x11));
  Shell("sync");
  std::string error = Convert(output);
  // The journal commits the rename within a second; the bytes of a file
  // that is not synced would reach the disk only much later.
  std::this_thread::sleep_for(std::chrono::milliseconds(2500));
  // What the loop device has written so far is what the disk holds.
  fs::copy_file(disk, copy);
  Shell("umount " + mnt);
  ASSERT_EQ(error, "");
  ASSERT_TRUE(Shell("mount -o loop " + copy + " " + mnt));
  Bytes after = ReadFile(output);
  Shell("umount " + mnt);
  EXPECT_EQ(testing::Difference(after, Image()), "");
}

// The new file is private to this user while it is written, whichever way
// it is made, and takes its final mode only once complete: that of the
// file it replaces, or what the umask gives a new one.
TEST_F(OutputTest, NewFileIsPrivateUntilCompleteThenTakesItsMode) {
  mode_t saved_umask = umask(027);
  for (const Way& way : kWays) {
    for (bool replace : {false, true}) {
      std::string label = std::string(way.name) + (replace ? ", replace" : ", new");
      const std::string output = Path("out.bin");
      fs::remove(output);
      if (replace) {
        WriteFile(output, Bytes(10, 1));
        ASSERT_EQ(chmod(output.c_str(), 0604), 0);
      }
      std::set<std::string> before = Listing();
      std::vector<mode_t> modes_while_written;
      std::set<std::string> names_while_written;
      auto native = MakePosixFiles(way.unnamed);
      RecordingFiles files(*native);
      files.before = [&](const std::string& step) {
        if (step != "Write" || !modes_while_written.empty()) return;
        names_while_written = Listing();
        // Every file this process holds open in the folder, named or not.
        for (const auto& e : fs::directory_iterator("/proc/self/fd")) {
          std::error_code ec;
          fs::path target = fs::read_symlink(e.path(), ec);
          if (ec || target.string().rfind(dir_.string() + "/", 0) != 0) continue;
          struct stat st;
          if (stat(e.path().c_str(), &st) == 0 && S_ISREG(st.st_mode) &&
              target.filename() != "in.wav") {
            modes_while_written.push_back(st.st_mode & 07777);
          }
        }
      };
      {
        ScopedFiles use(&files);
        EXPECT_EQ(Convert(output), "") << label;
      }
      EXPECT_EQ(modes_while_written, std::vector<mode_t>{0600}) << label;
      if (way.unnamed) {
        EXPECT_EQ(names_while_written, before) << label;
      }
      EXPECT_EQ(ModeOf(output), replace ? 0604u : 0640u) << label;
      EXPECT_EQ(testing::Difference(ReadFile(output), Image()), "") << label;
    }
  }
  umask(saved_umask);
}

// Makes fchmod and fchown fail with ENOSYS in this process from now on, as
// on FUSE file systems that do not implement them.
bool WithoutModesAndOwners() {
  std::vector<sock_filter> filter = {
      BPF_STMT(BPF_LD | BPF_W | BPF_ABS, offsetof(seccomp_data, nr))};
  for (long nr : {long{SYS_fchmod}, long{SYS_fchmodat}, long{SYS_fchown},
                  long{SYS_fchownat}}) {
    filter.push_back(BPF_JUMP(BPF_JMP | BPF_JEQ | BPF_K,
                              static_cast<unsigned>(nr), 0, 1));
    filter.push_back(BPF_STMT(BPF_RET | BPF_K, SECCOMP_RET_ERRNO | ENOSYS));
  }
  filter.push_back(BPF_STMT(BPF_RET | BPF_K, SECCOMP_RET_ALLOW));
  sock_fprog program = {static_cast<unsigned short>(filter.size()), filter.data()};
  return prctl(PR_SET_NO_NEW_PRIVS, 1, 0, 0, 0) == 0 &&
         prctl(PR_SET_SECCOMP, SECCOMP_MODE_FILTER, &program) == 0;
}

// Where the file system does not implement fchmod and fchown, the image is
// written all the same and stays private, as where they are refused.
TEST_F(OutputTest, FileSystemWithoutModesAndOwnersIsWritten) {
  for (const Way& way : kWays) {
    for (bool replace : {false, true}) {
      std::string label = std::string(way.name) + (replace ? ", replace" : ", new");
      const std::string output = Path("out.bin");
      fs::remove(output);
      if (replace) WriteFile(output, Bytes(10, 1));
      std::string result = InChild([&] {
        if (!WithoutModesAndOwners()) return std::string("no seccomp");
        auto native = MakePosixFiles(way.unnamed);
        ScopedFiles use(native.get());
        std::string error = Convert(output);
        return error.empty() ? "written" : error;
      });
      if (result == "no seccomp") GTEST_SKIP() << "seccomp filters are not allowed here";
      EXPECT_EQ(result, "written") << label;
      EXPECT_EQ(testing::Difference(ReadFile(output), Image()), "") << label;
      EXPECT_EQ(ModeOf(output), 0600u) << label;
    }
  }
}

// Run as root, a replace keeps the owner and group of the file replaced.
TEST_F(OutputTest, ReplaceKeepsTheOwnerWhenRoot) {
  if (geteuid() != 0) GTEST_SKIP() << "needs root to give a file away";
  for (const Way& way : kWays) {
    const std::string output = Path("out.bin");
    WriteFile(output, Bytes(10, 1));
    ASSERT_EQ(chown(output.c_str(), 65534, 65534), 0);
    auto native = MakePosixFiles(way.unnamed);
    ScopedFiles use(native.get());
    EXPECT_EQ(Convert(output), "") << way.name;
    struct stat st;
    ASSERT_EQ(stat(output.c_str(), &st), 0);
    EXPECT_EQ(st.st_uid, 65534u) << way.name;
    EXPECT_EQ(st.st_gid, 65534u) << way.name;
  }
}

// Another program that can write in the output's folder swaps every
// temporary file it sees for a link to a private file elsewhere. The
// private file keeps its mode and contents, and a conversion either puts
// its own image in place or fails saying so; it never succeeds with the
// other program's link in place, also where a rule says what the image may
// replace and it takes the name by an exchange.
TEST_F(OutputTest, AProgramSwappingTheTemporaryFileGainsNothing) {
  const std::string victim = Path("private/secret");
  fs::create_directory(Path("private"));
  WriteFile(victim, Bytes(5, 7));
  ASSERT_EQ(chmod(victim.c_str(), 0600), 0);
  const std::string folder = Path("shared");
  fs::create_directory(folder);
  const std::string output = folder + "/out.bin";
  std::atomic<bool> stop{false};
  std::thread swapper([&] {
    int n = 0;
    while (!stop) {
      std::error_code ec;
      for (const auto& e : fs::directory_iterator(folder, ec)) {
        std::string name = e.path().filename().string();
        if (name.size() < 5 || name[0] != '.' || name.substr(name.size() - 4) != ".tmp") continue;
        if (rename(e.path().c_str(), (folder + "/taken" + std::to_string(n++)).c_str()) == 0) {
          symlink(victim.c_str(), e.path().c_str());
        }
      }
    }
  });
  int succeeded = 0, refused = 0;
  // A rule that lets any regular file be replaced.
  const ReplaceRule any_file = [](InputStream* found) -> std::string {
    return found != nullptr ? "" : "not a regular file";
  };
  const auto ruled = [&](const std::string& out) -> std::string {
    Conversion c;
    c.input = input_;
    c.output.path = out;
    c.output.may_replace = any_file;
    try {
      ConvertToImage(std::move(c));
    } catch (const std::exception& e) {
      return e.what();
    }
    return "";
  };
  for (bool with_rule : {false, true}) {
    for (const Way& way : with_rule ? std::span<const Way>(testing::kRuleWays)
                                    : std::span<const Way>(kWays)) {
      auto native = MakePosixFiles(way.unnamed, way.exchange);
      ScopedFiles use(native.get());
      for (int i = 0; i < 20; ++i) {
        // Whatever the last round left there, never written through.
        fs::remove(output);
        WriteFile(output, Bytes(10, 1));
        chmod(output.c_str(), 0644);
        std::string error = with_rule ? ruled(output) : Convert(output);
        if (!error.empty()) {
          ++refused;
          EXPECT_EQ(error.rfind("cannot replace '" + output + "': ", 0), 0u) << error;
          continue;
        }
        ++succeeded;
        // Never the other program's link, never written through it.
        EXPECT_FALSE(fs::is_symlink(output)) << way.name;
        EXPECT_EQ(testing::Difference(ReadFile(output), Image()), "") << way.name;
      }
    }
  }
  stop = true;
  swapper.join();
  EXPECT_EQ(ModeOf(victim), 0600u);
  EXPECT_EQ(ReadFile(victim), Bytes(5, 7));
  std::printf("%d conversions succeeded, %d were refused\n", succeeded, refused);
}

// Run as root, with a second user reading everything it can in the output's
// folder while images meant for a 0600 file are written: it never gets to
// open one.
TEST_F(OutputTest, ASecondUserNeverReadsTheNewFile) {
  if (geteuid() != 0) GTEST_SKIP() << "needs root to act as a second user";
  const std::string folder = Path("shared");
  fs::create_directory(folder);
  ASSERT_EQ(chmod(dir_.c_str(), 0755), 0);
  ASSERT_EQ(chmod(folder.c_str(), 0755), 0);
  const std::string output = folder + "/out.bin";
  WriteFile(output, Bytes(10, 1));
  ASSERT_EQ(chmod(output.c_str(), 0600), 0);
  int report[2];
  ASSERT_EQ(pipe(report), 0);
  int go[2];
  ASSERT_EQ(pipe(go), 0);
  pid_t reader = fork();
  ASSERT_GE(reader, 0);
  if (reader == 0) {
    close(report[0]);
    close(go[1]);
    if (setgid(65534) != 0 || setuid(65534) != 0) _exit(2);
    fcntl(go[0], F_SETFL, O_NONBLOCK);
    // A file opened once may be read whole later, whatever its mode
    // becomes: every open that succeeds counts.
    int reads = 0;
    char byte;
    while (read(go[0], &byte, 1) != 0) {  // until the writer closes it
      std::error_code ec;
      for (const auto& e : fs::directory_iterator(folder, ec)) {
        int fd = open(e.path().c_str(), O_RDONLY);
        if (fd >= 0) {
          ++reads;
          close(fd);
        }
      }
    }
    (void)!write(report[1], &reads, sizeof reads);
    _exit(0);
  }
  close(report[1]);
  close(go[0]);
  for (const Way& way : kWays) {
    auto native = MakePosixFiles(way.unnamed);
    ScopedFiles use(native.get());
    for (int i = 0; i < 25; ++i) EXPECT_EQ(Convert(output), "");
  }
  close(go[1]);
  int reads = -1;
  ASSERT_EQ(read(report[0], &reads, sizeof reads), static_cast<ssize_t>(sizeof reads));
  close(report[0]);
  waitpid(reader, nullptr, 0);
  EXPECT_EQ(reads, 0);
  EXPECT_EQ(ModeOf(output), 0600u);
}

// A temporary file that cannot be removed after a failure is named in the
// message, so that the user can remove it.
TEST_F(OutputTest, TemporaryFileThatCannotBeRemovedIsNamed) {
  auto native = MakePosixFiles(false);
  RecordingFiles files(*native);
  std::string temporary;
  files.fail_step = "Write";
  files.before = [&](const std::string& step) {
    if (step != "Write") return;
    // The temporary name turned into a folder: it cannot be unlinked.
    for (const auto& e : fs::directory_iterator(dir_)) {
      std::string name = e.path().filename().string();
      if (name.rfind(".out.bin.", 0) == 0) temporary = e.path().string();
    }
    fs::rename(temporary, Path("moved"));
    fs::create_directory(temporary);
  };
  ScopedFiles use(&files);
  std::string error = Convert(Path("out.bin"));
  EXPECT_EQ(error,
            "cannot write '" + Path("out.bin") +
                "': Input/output error; the temporary file '" + temporary +
                "' could not be removed: Is a directory");
}

}  // namespace
}  // namespace flash
