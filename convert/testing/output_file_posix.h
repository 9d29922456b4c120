// The output writer's test fixture on POSIX, for the steps' tests that
// every platform shares (output_file_test.cc) and the POSIX ones: both ways
// of making a new file, a FIFO to write in place, and the reason that a
// failing step gives.
#ifndef WZC_CONVERT_TESTING_OUTPUT_FILE_POSIX_H_
#define WZC_CONVERT_TESTING_OUTPUT_FILE_POSIX_H_

#include <sys/stat.h>

#include <gtest/gtest.h>

#include <cerrno>
#include <memory>
#include <string>
#include <thread>

#include "convert/testing/convert.h"
#include "convert/file_system.h"
#include "convert/file_system_posix.h"
#include "convert/testing/file.h"

namespace flash::testing {

// The two ways of making a new file: unnamed until complete, or under a
// hidden temporary name; and of placing one where a rule says what it may
// replace: by an exchange of names, or after a look just before the rename
// (as where the file system lacks renameat2's flags).
struct Way {
  const char* name;
  bool unnamed;
  bool exchange = true;
};
inline const Way kWays[] = {{"unnamed", true}, {"named", false}};
inline const Way kRuleWays[] = {{"unnamed", true},
                                {"named", false},
                                {"unnamed, after a look", true, false},
                                {"named, after a look", false, false}};

// The permission bits of what stands at `path` (not through a link); 0
// when nothing is there.
inline mode_t ModeOf(const std::string& path) {
  struct stat st;
  return lstat(path.c_str(), &st) == 0 ? st.st_mode & 07777 : 0;
}

class PlatformOutputTest : public OutputTestBase {
 protected:
  // The file system that makes a new file `way`'s way, kept until the next
  // call.
  FileSystem& FilesOf(const Way& way) {
    files_ = MakePosixFiles(way.unnamed, way.exchange);
    return *files_;
  }

  // An output that is written in place: a FIFO.
  std::string InPlaceOutput() {
    const std::string pipe = Path("pipe");
    EXPECT_EQ(mkfifo(pipe.c_str(), 0600), 0);
    return pipe;
  }
  // What reads the in-place output while it is written.
  std::thread ReadInPlace(const std::string& output) {
    return std::thread([output] { ReadFile(output); });
  }

  // The failure that RecordingFiles gives a failing step, as messages say it.
  static constexpr int kFailErrno = EIO;
  static std::string FailReason() { return "Input/output error"; }

 private:
  std::unique_ptr<FileSystem> files_;
};

}  // namespace flash::testing

#endif  // WZC_CONVERT_TESTING_OUTPUT_FILE_POSIX_H_
