// Where the output's path leads on Linux (file_system_linux_paths.cc),
// through the output writer: each name of a path, links followed or
// refused with the reason, the lookup of the checks that creates nothing,
// other users' links and files in shared folders, links in /proc, and a
// path near the system's limit.
#include <fcntl.h>
#include <limits.h>
#include <pwd.h>
#include <stdlib.h>
#include <sys/stat.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <filesystem>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include "convert/file_system_posix.h"
#include "convert/flash_image.h"
#include "convert/output_file.h"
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
using testing::kWays;
using testing::ModeOf;
using testing::ReadFile;
using testing::ScopedFiles;
using testing::Way;
using testing::WriteFile;

using OutputTest = testing::OutputTestBase;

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

// The names of a path are taken one at a time as the system takes them:
// empty names and "." are skipped, ".." is the folder above the one
// reached so far (after a link, above the folder it led to), a path that
// ends in "." or ".." names a folder, and a relative path and a link's
// relative text are named in messages as they were given.
TEST_F(OutputTest, EachNameOfAPathIsTakenAsTheSystemTakesIt) {
  fs::create_directories(Path("sub/deeper"));
  fs::create_symlink("sub/deeper", Path("deep-link"));
  fs::create_symlink("nowhere/y.bin", Path("relative-link"));
  struct Case {
    std::string output, error, written;
  } cases[] = {
      {Path("sub//slashes.bin"), "", Path("sub/slashes.bin")},
      {Path("sub/./dot.bin"), "", Path("sub/dot.bin")},
      {Path("sub/deeper/../up.bin"), "", Path("sub/up.bin")},
      {Path("deep-link/../beside.bin"), "", Path("sub/beside.bin")},
      {Path("sub/."), "cannot create '" + Path("sub/.") + "': Is a directory", ""},
      {Path("sub/.."), "cannot create '" + Path("sub/..") + "': Is a directory",
       ""},
  };
  for (const Case& c : cases) {
    const std::set<std::string> before = Listing(), in_sub = Listing(Path("sub"));
    EXPECT_EQ(Convert(c.output), c.error) << c.output;
    if (c.written.empty()) {
      EXPECT_EQ(Listing(), before) << c.output;
      EXPECT_EQ(Listing(Path("sub")), in_sub) << c.output;
      continue;
    }
    EXPECT_EQ(testing::Difference(ReadFile(c.written), Image()), "") << c.output;
  }
  // From the test's folder as the working folder, in a process of its own.
  const std::string relative = testing::InChild([&] {
    if (chdir(dir_.c_str()) != 0) return std::string("no chdir");
    return Convert("sub/relative.bin") + "|" + Convert("relative-link");
  });
  EXPECT_EQ(relative,
            "|cannot create 'relative-link' (a link to 'nowhere/y.bin'): No "
            "such file or directory");
  EXPECT_EQ(testing::Difference(ReadFile(Path("sub/relative.bin")), Image()), "");
}

// Looking an output up for the checks before it is replaced
// (OutputFile::Check) follows links and refuses as making it does, but
// creates nothing, not even a link's missing target, and opens nothing to
// write: a FIFO without a reader is not waited on.
TEST_F(OutputTest, LookingUpAnOutputCreatesAndOpensNothing) {
  fs::create_directory(Path("sub"));
  ASSERT_EQ(mkfifo(Path("pipe").c_str(), 0600), 0);
  WriteFile(Path("old.bin"), Bytes(10, 1));
  fs::create_symlink("made.bin", Path("dangling"));
  fs::create_symlink(Path("nowhere/x.bin"), Path("into-missing"));
  fs::create_symlink("loop-b", Path("loop-a"));
  fs::create_symlink("loop-a", Path("loop-b"));
  struct Case {
    std::string output, error;
  } cases[] = {
      {Path("new.bin"), ""},
      {Path("old.bin"), ""},
      {Path("dangling"), ""},
      {Path("pipe"), ""},
      {Path("into-missing"), "cannot create '" + Path("into-missing") +
                                 "' (a link to '" + Path("nowhere/x.bin") +
                                 "'): No such file or directory"},
      {Path("loop-a"),
       "cannot create '" + Path("loop-a") + "': Too many levels of symbolic links"},
      {Path("sub"), "cannot create '" + Path("sub") + "': Is a directory"},
  };
  const std::set<std::string> before = Listing();
  for (const Case& c : cases) {
    std::string error;
    try {
      OutputFile::Check(c.output);
    } catch (const ConvertError& e) {
      error = e.what();
    }
    EXPECT_EQ(error, c.error) << c.output;
    EXPECT_EQ(Listing(), before) << c.output;
  }
  EXPECT_EQ(ReadFile(Path("old.bin")), Bytes(10, 1));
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

}  // namespace
}  // namespace flash
