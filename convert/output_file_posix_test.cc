// The output writer on POSIX against what a shared machine and bad luck
// bring: a power loss, a second user or a racing program in the output's
// folder, signals, links, long names and pipes that close. The order of its
// steps and their failures are tested on every platform in
// output_file_test.cc.
#include "convert/output_file.h"

#include <fcntl.h>
#include <limits.h>
#include <linux/filter.h>
#include <linux/seccomp.h>
#include <pwd.h>
#include <signal.h>
#include <sys/prctl.h>
#include <sys/syscall.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <cstddef>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <set>
#include <span>
#include <thread>

#include "convert/conversion.h"
#include "convert/file_system_posix.h"
#include "convert/testing/convert.h"
#include "convert/testing/file_system.h"
#include "convert/testing/child_posix.h"
#include "convert/testing/file.h"
#include "convert/flash_image.h"
#include "convert/testing/image.h"
#include "convert/testing/output_file_posix.h"

namespace fs = std::filesystem;

namespace flash {
namespace {

using Bytes = std::vector<std::uint8_t>;
using testing::InChild;
using testing::kWays;
using testing::ReadFile;
using testing::RecordingFiles;
using testing::ScopedFiles;
using testing::Way;
using testing::WriteFile;

using OutputTest = testing::OutputTestBase;

mode_t ModeOf(const std::string& path) {
  struct stat st;
  return lstat(path.c_str(), &st) == 0 ? st.st_mode & 07777 : 0;
}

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

// A signal that ends the process halfway through leaves nothing behind:
// the named temporary file is removed on SIGINT, SIGTERM and SIGHUP, and an
// unnamed one needs no removal, not even after SIGKILL.
TEST_F(OutputTest, ASignalHalfwayLeavesNothingBehind) {
  const Bytes old_output(1000, 0x5A);
  struct Case {
    int signal;
    bool unnamed;
  } cases[] = {
      {SIGINT, false}, {SIGTERM, false}, {SIGHUP, false},
      {SIGTERM, true}, {SIGKILL, true},
  };
  for (const Case& c : cases) {
    WriteFile(Path("old.bin"), old_output);
    std::set<std::string> before = Listing();
    pid_t child = fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
      auto native = MakePosixFiles(c.unnamed);
      RecordingFiles files(*native);
      int writes = 0;
      files.before = [&](const std::string& step) {
        if (step == "Write" && ++writes == 2) raise(c.signal);
      };
      ScopedFiles use(&files);
      Convert(Path("old.bin"));
      _exit(0);
    }
    int status = 0;
    ASSERT_EQ(waitpid(child, &status, 0), child);
    EXPECT_TRUE(WIFSIGNALED(status) && WTERMSIG(status) == c.signal)
        << strsignal(c.signal) << ": status " << status;
    EXPECT_EQ(Listing(), before) << strsignal(c.signal);
    EXPECT_EQ(ReadFile(Path("old.bin")), old_output) << strsignal(c.signal);
  }
}

// A signal that comes while the file at the name is judged, at the moment
// of the replace, loses nothing either: the old file stays at the name
// when the rule refuses it, the name holds the old file or the new one
// when the rule takes it, and nothing is left beside it, although an
// exchange of names puts the old file at the temporary name for that
// moment.
TEST_F(OutputTest, ASignalWhileTheReplacedFileIsJudgedLosesNothing) {
  const Bytes old_output(1000, 0x5A);
  for (const Way& way : testing::kRuleWays) {
    for (int signal : {SIGINT, SIGTERM}) {
      for (bool takes : {false, true}) {
        const std::string what = std::string(way.name) + ", " +
                                 strsignal(signal) +
                                 (takes ? ", taken" : ", refused");
        WriteFile(Path("old.bin"), old_output);
        std::set<std::string> before = Listing();
        pid_t child = fork();
        ASSERT_GE(child, 0);
        if (child == 0) {
          auto native = MakePosixFiles(way.unnamed, way.exchange);
          ScopedFiles use(native.get());
          try {
            OutputFile file(Path("old.bin"), [&](InputStream*) -> std::string {
              raise(signal);
              return takes ? "" : "refused";
            });
            file.Write(Image());
            file.Commit();
          } catch (const std::exception&) {
          }
          _exit(0);
        }
        int status = 0;
        ASSERT_EQ(waitpid(child, &status, 0), child);
        EXPECT_TRUE(WIFSIGNALED(status) && WTERMSIG(status) == signal)
            << what << ": status " << status;
        EXPECT_EQ(Listing(), before) << what;
        const Bytes now = ReadFile(Path("old.bin"));
        if (takes) {
          EXPECT_TRUE(now == old_output || now == Image()) << what;
        } else {
          EXPECT_EQ(now, old_output) << what;
        }
      }
    }
  }
}

// Links are followed to the file they name, as the shell's ">" does; what
// cannot be followed is an error that says why, and nothing is written.
TEST_F(OutputTest, LinksAreFollowedOrTheReasonIsGiven) {
  fs::create_directory(Path("sub"));
  WriteFile(Path("real.bin"), Bytes(10, 1));
  ASSERT_EQ(chmod(Path("real.bin").c_str(), 0640), 0);
  fs::create_symlink("real.bin", Path("chain2"));
  fs::create_symlink("chain2", Path("chain1"));
  fs::create_symlink("../made.bin", Path("sub/dangling"));
  fs::create_symlink(Path("nowhere/x.bin"), Path("into-missing"));
  fs::create_symlink("loop-b", Path("loop-a"));
  fs::create_symlink("loop-a", Path("loop-b"));
  fs::create_symlink("sub", Path("sub-link"));
  struct Case {
    std::string output, error, written;
  } cases[] = {
      {Path("chain1"), "", Path("real.bin")},
      {Path("sub/dangling"), "", Path("made.bin")},
      {Path("sub-link/inside.bin"), "", Path("sub/inside.bin")},
      {Path("into-missing"),
       "cannot create '" + Path("into-missing") + "' (a link to '" +
           Path("nowhere/x.bin") + "'): No such file or directory",
       ""},
      {Path("loop-a"),
       "cannot create '" + Path("loop-a") + "': Too many levels of symbolic links", ""},
      {Path("in.wav/x.bin"),
       "cannot create '" + Path("in.wav/x.bin") + "': Not a directory", ""},
      {Path("sub/"), "cannot create '" + Path("sub/") + "': Is a directory", ""},
  };
  for (const Case& c : cases) {
    std::set<std::string> before = Listing();
    EXPECT_EQ(Convert(c.output), c.error) << c.output;
    if (c.written.empty()) {
      EXPECT_EQ(Listing(), before) << c.output;
      continue;
    }
    EXPECT_TRUE(fs::is_symlink(c.output) ||
                fs::is_symlink(fs::path(c.output).parent_path()))
        << c.output;
    EXPECT_EQ(testing::Difference(ReadFile(c.written), Image()), "") << c.output;
  }
  EXPECT_EQ(ModeOf(Path("real.bin")), 0640u);
}

// A folder of `owner`'s with `mode`, as another user's links and files
// are tried in (run as root).
void MakeFolder(const std::string& folder, mode_t mode, uid_t owner) {
  ASSERT_TRUE(fs::create_directory(folder)) << folder;
  ASSERT_EQ(chown(folder.c_str(), owner, 0), 0) << folder;
  ASSERT_EQ(chmod(folder.c_str(), mode), 0) << folder;
}

// Run as root, with links that a second user made: in a folder where every
// user may make links (sticky, writable for all), a link is followed only
// when it is the caller's or the folder owner's, as the system's own rule
// has it, whatever the system is told (fs.protected_symlinks). A link
// refused anywhere on the way leaves everything as it was.
TEST_F(OutputTest, LinksOfOtherUsersInSharedFoldersAreNotFollowed) {
  if (geteuid() != 0) GTEST_SKIP() << "needs root to give links away";
  const struct passwd* nobody = getpwuid(65534);
  if (nobody == nullptr) GTEST_SKIP() << "no user 65534 here";
  const std::string other = nobody->pw_name;
  struct Folder {
    const char* name;
    mode_t mode;
    uid_t owner;
  } folders[] = {{"shared", 01777, 0},
                 {"theirs", 01777, 65534},
                 {"open", 0777, 0},
                 {"sticky", 01755, 0},
                 {"private", 0755, 0}};
  for (const Folder& f : folders) {
    ASSERT_NO_FATAL_FAILURE(MakeFolder(Path(f.name), f.mode, f.owner));
  }
  const std::string secret = Path("private/secret");
  WriteFile(secret, Bytes(5, 7));
  ASSERT_EQ(chmod(secret.c_str(), 0600), 0);
  auto link = [&](const std::string& target, const std::string& name, uid_t owner) {
    ASSERT_EQ(symlink(target.c_str(), Path(name).c_str()), 0) << name;
    ASSERT_EQ(lchown(Path(name).c_str(), owner, owner), 0) << name;
  };
  link(secret, "shared/out.bin", 65534);
  link(Path("made.bin"), "shared/dangling", 65534);
  link("/dev/null", "shared/device", 65534);
  link(Path("private"), "shared/folder", 65534);
  link(Path("shared/out.bin"), "mine-to-theirs", 0);
  link(Path("own.bin"), "shared/own", 0);
  link(Path("their-folder.bin"), "theirs/link", 65534);
  link(Path("not-sticky.bin"), "open/link", 65534);
  link(Path("not-for-all.bin"), "sticky/link", 65534);
  struct Case {
    std::string output;
    std::string refused_link;  // "" when it is followed
    std::string written;
  } cases[] = {
      {Path("shared/out.bin"), Path("shared/out.bin"), ""},
      {Path("shared/dangling"), Path("shared/dangling"), ""},
      {Path("shared/device"), Path("shared/device"), ""},
      {Path("shared/folder/out.bin"), Path("shared/folder"), ""},
      {Path("mine-to-theirs"), Path("shared/out.bin"), ""},
      {Path("shared/own"), "", Path("own.bin")},
      {Path("theirs/link"), "", Path("their-folder.bin")},
      {Path("open/link"), "", Path("not-sticky.bin")},
      {Path("sticky/link"), "", Path("not-for-all.bin")},
  };
  for (const Case& c : cases) {
    std::set<std::string> before = Listing(), in_private = Listing(Path("private"));
    std::string error = Convert(c.output);
    if (!c.refused_link.empty()) {
      EXPECT_EQ(error, "cannot create '" + c.output + "': Permission denied; "
                           "the link '" + c.refused_link + "' belongs to " +
                           other + ", in '" + Path("shared") +
                           "' where every user may make links: only your own "
                           "links and those of the folder's owner (root) are "
                           "followed there");
      EXPECT_EQ(Listing(), before) << c.output;
      EXPECT_EQ(Listing(Path("private")), in_private) << c.output;
      continue;
    }
    EXPECT_EQ(error, "") << c.output;
    EXPECT_EQ(testing::Difference(ReadFile(c.written), Image()), "") << c.output;
  }
  EXPECT_EQ(ReadFile(secret), Bytes(5, 7));
  EXPECT_EQ(ModeOf(secret), 0600u);
}

// The same rule for what a second user left at the name itself: in a
// folder where every user may make files, a file or FIFO that is neither
// the caller's nor the folder owner's is not written (the system's
// fs.protected_regular and fs.protected_fifos), so that a file made 0666
// by another user in /tmp does not hand them the image of a private
// recording. Elsewhere such a file is replaced and keeps its owner.
TEST_F(OutputTest, FilesOfOtherUsersInSharedFoldersAreNotWritten) {
  if (geteuid() != 0) GTEST_SKIP() << "needs root to give files away";
  const struct passwd* nobody = getpwuid(65534);
  if (nobody == nullptr) GTEST_SKIP() << "no user 65534 here";
  const std::string other = nobody->pw_name;
  const struct {
    const char* name;
    mode_t mode;
    uid_t owner;
  } folders[] = {{"shared", 01777, 0}, {"theirs", 01777, 65534}, {"open", 0777, 0}};
  for (const auto& f : folders) {
    ASSERT_NO_FATAL_FAILURE(MakeFolder(Path(f.name), f.mode, f.owner));
  }
  auto plant = [&](const std::string& name, uid_t owner, bool fifo) {
    if (fifo) {
      ASSERT_EQ(mkfifo(Path(name).c_str(), 0666), 0) << name;
    } else {
      WriteFile(Path(name), Bytes(10, 1));
    }
    ASSERT_EQ(chown(Path(name).c_str(), owner, owner), 0) << name;
    ASSERT_EQ(chmod(Path(name).c_str(), 0666), 0) << name;
  };
  plant("shared/theirs.bin", 65534, false);
  plant("shared/fifo", 65534, true);
  plant("shared/mine.bin", 0, false);
  plant("theirs/theirs.bin", 65534, false);
  plant("open/theirs.bin", 65534, false);
  const struct {
    std::string name;
    bool refused;
  } cases[] = {
      {"shared/theirs.bin", true}, {"shared/fifo", true},
      {"shared/mine.bin", false},  {"theirs/theirs.bin", false},
      {"open/theirs.bin", false},
  };
  for (const auto& c : cases) {
    const std::string output = Path(c.name);
    const std::set<std::string> before = Listing(Path("shared"));
    const std::string error = Convert(output);
    struct stat st;
    ASSERT_EQ(lstat(output.c_str(), &st), 0) << c.name;
    if (c.refused) {
      EXPECT_EQ(error, "cannot write '" + output + "': Permission denied; the file '" +
                           output + "' belongs to " + other + ", in '" +
                           Path("shared") +
                           "' where every user may make files: only your own "
                           "files and those of the folder's owner (root) are "
                           "written there");
      EXPECT_EQ(Listing(Path("shared")), before) << c.name;
      if (S_ISREG(st.st_mode)) {
        EXPECT_EQ(ReadFile(output), Bytes(10, 1)) << c.name;
      }
      continue;
    }
    EXPECT_EQ(error, "") << c.name;
    EXPECT_EQ(testing::Difference(ReadFile(output), Image()), "") << c.name;
    EXPECT_EQ(st.st_mode & 07777, 0666u) << c.name;
  }
}

// A link in /proc is followed by the system, never by its text, which may
// name nothing ("pipe:[1234]", "/x/out.bin (deleted)"): a pipe or a folder
// that it leads to is used by descriptor, a file is not replaced (/proc
// cannot tell its folder), and a terminal is not written.
TEST_F(OutputTest, LinksInProcLeadToWhatTheDescriptorIs) {
  int pipe_ends[2];
  ASSERT_EQ(pipe2(pipe_ends, O_CLOEXEC), 0);
  const int folder = open(Path("").c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  WriteFile(Path("open.bin"), Bytes(10, 1));
  const int open_file = open(Path("open.bin").c_str(), O_WRONLY | O_CLOEXEC);
  WriteFile(Path("gone.bin"), Bytes(10, 1));
  const int gone = open(Path("gone.bin").c_str(), O_WRONLY | O_CLOEXEC);
  fs::remove(Path("gone.bin"));
  const int terminal = posix_openpt(O_RDWR | O_NOCTTY | O_CLOEXEC);
  ASSERT_TRUE(folder >= 0 && open_file >= 0 && gone >= 0 && terminal >= 0);
  ASSERT_TRUE(grantpt(terminal) == 0 && unlockpt(terminal) == 0);
  const std::string terminal_name = ptsname(terminal);
  auto fd_path = [](int fd) { return "/proc/self/fd/" + std::to_string(fd); };
  const std::string not_replaced =
      "a file reached through /proc is replaced only under its own name";
  Bytes from_pipe;
  std::thread reader([&] {
    from_pipe = ReadFile(fd_path(pipe_ends[0]));
  });
  struct Case {
    std::string output, error, written;
  } cases[] = {
      {fd_path(pipe_ends[1]), "", ""},
      {fd_path(folder) + "/through-proc.bin", "", Path("through-proc.bin")},
      {fd_path(open_file),
       "cannot create '" + fd_path(open_file) + "': " + not_replaced, ""},
      {fd_path(gone), "cannot create '" + fd_path(gone) + "': " + not_replaced, ""},
      {terminal_name,
       "'" + terminal_name +
           "' is a terminal: nothing is written there; write to a file or a "
           "pipe instead",
       ""},
  };
  for (const Case& c : cases) {
    std::set<std::string> before = Listing();
    EXPECT_EQ(Convert(c.output), c.error) << c.output;
    if (!c.written.empty()) {
      EXPECT_EQ(testing::Difference(ReadFile(c.written), Image()), "") << c.output;
    } else {
      EXPECT_EQ(Listing(), before) << c.output;
    }
  }
  close(pipe_ends[1]);
  reader.join();
  EXPECT_EQ(testing::Difference(from_pipe, Image()), "");
  EXPECT_EQ(ReadFile(Path("open.bin")), Bytes(10, 1));
  for (int fd : {pipe_ends[0], folder, open_file, gone, terminal}) close(fd);
}

// The temporary name lives in the output's folder, so an output path near
// the system's limit works as well as a short one.
TEST_F(OutputTest, OutputPathNearTheLimitWorks) {
  // A short name in a deep folder: the whole two bytes short of PATH_MAX.
  const std::size_t name_length = 20;
  const std::size_t folder_length = PATH_MAX - 2 - 1 - name_length;
  std::string folder = dir_.string();
  while (folder.size() < folder_length) {
    std::size_t part = std::min<std::size_t>(200, folder_length - folder.size() - 1);
    if (folder_length - folder.size() - 1 - part == 1) --part;  // no 0-length part
    folder += "/" + std::string(part, 'd');
    ASSERT_TRUE(fs::create_directory(folder));
  }
  const std::string output = folder + "/" + std::string(name_length, 'f');
  ASSERT_EQ(output.size(), PATH_MAX - 2u);
  for (const Way& way : kWays) {
    auto native = MakePosixFiles(way.unnamed);
    ScopedFiles use(native.get());
    EXPECT_EQ(Convert(output), "") << way.name;  // new
    EXPECT_EQ(Convert(output), "") << way.name;  // replace
    EXPECT_EQ(Listing(folder).size(), 1u) << way.name;
  }
}

// A reader of a FIFO that goes away is a failure to write, not the end of
// the process.
TEST_F(OutputTest, FifoWhoseReaderGoesAwayIsAWriteError) {
  const std::string pipe_path = Path("pipe");
  ASSERT_EQ(mkfifo(pipe_path.c_str(), 0600), 0);
  std::thread reader([&] {
    int fd = open(pipe_path.c_str(), O_RDONLY);
    char buf[100];
    (void)!read(fd, buf, sizeof buf);
    close(fd);
  });
  std::string error = Convert(pipe_path);
  reader.join();
  EXPECT_EQ(error, "cannot write '" + pipe_path + "': Broken pipe");
  sigset_t pending;
  sigpending(&pending);
  EXPECT_FALSE(sigismember(&pending, SIGPIPE));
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
