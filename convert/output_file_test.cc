// The output writer's steps on every platform: the order in which each kind
// of output takes them, and what a failure of each leaves. The platform's
// fixture (testing/output_file_posix.h, testing/output_file_windows.h) gives
// its ways of making a new file, an output that is written in place, and
// the reason of a failing step.
#include "convert/output_file.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include "convert/testing/file_system.h"
#include "convert/testing/file.h"
#include "convert/testing/image.h"
#ifdef _WIN32
#include "convert/testing/output_file_windows.h"
#else
#include "convert/testing/output_file_posix.h"
#endif

namespace fs = std::filesystem;

namespace flash::testing {
namespace {

using Bytes = std::vector<std::uint8_t>;
using OutputStepsTest = PlatformOutputTest;

// Each kind of output takes its steps in this order; only a replace syncs
// its bytes before the rename and its folder after it, and what is written
// in place (a FIFO, a device) is synced before it is closed.
TEST_F(OutputStepsTest, StepsComeInOrderAndOnlyAReplaceIsSynced) {
  const std::string in_place = InPlaceOutput();
  struct Case {
    const char* name;
    std::string output;
    std::vector<std::string> after_writes;
  } cases[] = {
      {"new file", Path("new.bin"), {"KeepAttributes", "Publish"}},
      {"replace", Path("old.bin"),
       {"KeepAttributes", "Sync", "Publish", "SyncFolder"}},
      {"in place", in_place, {"KeepAttributes", "Sync", "Publish"}},
  };
  for (const Case& c : cases) {
    WriteFile(Path("old.bin"), Bytes(10, 1));
    fs::remove(FsPath(Path("new.bin")));
    std::thread reader;
    if (c.output == in_place) reader = ReadInPlace(c.output);
    RecordingFiles files(NativeFiles());
    {
      ScopedFiles use(&files);
      EXPECT_EQ(Convert(c.output), "") << c.name;
    }
    if (reader.joinable()) reader.join();
    // Every write comes before the steps that finish the file.
    std::vector<std::string> want = {"CreateOutput", "Write"};
    want.insert(want.end(), c.after_writes.begin(), c.after_writes.end());
    EXPECT_EQ(files.StepsWithWritesAsOne(), want) << c.name;
  }
}

// A step that fails ends the conversion with the file's name and the reason;
// the old file stays as it was and nothing is left beside it.
TEST_F(OutputStepsTest, AFailingStepLeavesTheOldFileAndNothingElse) {
  const Bytes old_output(1000, 0x5A);
  struct Case {
    const char* step;
    const char* verb;
  } cases[] = {
      {"CreateOutput", "create"}, {"Write", "write"},
      {"KeepAttributes", "write"}, {"Sync", "write"},
      {"Publish", "replace"},
  };
  for (const Way& way : kWays) {
    for (const Case& c : cases) {
      WriteFile(Path("old.bin"), old_output);
      std::set<std::string> before = Listing();
      RecordingFiles files(FilesOf(way));
      files.fail_step = c.step;
      files.fail_errno = kFailErrno;
      ScopedFiles use(&files);
      EXPECT_EQ(Convert(Path("old.bin")), std::string("cannot ") + c.verb +
                                              " '" + Path("old.bin") +
                                              "': " + FailReason())
          << way.name << ", " << c.step;
      EXPECT_EQ(ReadFile(Path("old.bin")), old_output) << way.name << ", " << c.step;
      EXPECT_EQ(Listing(), before) << way.name << ", " << c.step;
    }
  }
}

// A folder that cannot be synced after the rename is not a failure to
// replace: the new image is in place, and the message says so.
TEST_F(OutputStepsTest, AFolderSyncThatFailsSaysTheImageIsInPlace) {
  for (const Way& way : kWays) {
    WriteFile(Path("old.bin"), Bytes(1000, 0x5A));
    std::set<std::string> before = Listing();
    RecordingFiles files(FilesOf(way));
    files.fail_step = "SyncFolder";
    files.fail_errno = kFailErrno;
    ScopedFiles use(&files);
    EXPECT_EQ(Convert(Path("old.bin")),
              "'" + Path("old.bin") +
                  "' is in place, but its folder could not be synced: " +
                  FailReason())
        << way.name;
    EXPECT_EQ(Difference(ReadFile(Path("old.bin")), Image()), "")
        << way.name;
    EXPECT_EQ(Listing(), before) << way.name;
  }
}

}  // namespace
}  // namespace flash::testing
