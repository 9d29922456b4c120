// The output writer's steps on every platform: the order in which each kind
// of output takes them, and what a failure of each leaves. The platform's
// fixture (testing/output_file_posix.h, testing/output_file_windows.h) gives
// its ways of making a new file, an output that is written in place, and
// the reason of a failing step.
#include "convert/output_file.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <optional>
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

// With a rule for what it may replace, the writer replaces what stands at
// the name at the moment the new file takes it only when the rule lets it:
// the file that was there, or one that came or changed meanwhile, is
// judged then, as it is then. What the rule refuses stays as it is, with
// the rule's text as the error and nothing left beside it.
TEST_F(OutputStepsTest, ARuleJudgesWhatStandsAtTheNameWhenTheFileTakesIt) {
  const Bytes fine(10, 1), other(20, 2), written(100, 9);
  enum class Meanwhile { kNothing, kPut, kWrittenOver, kRemoved, kFolder };
  struct Case {
    const char* name;
    std::optional<Bytes> before;  // at the name as the output is made
    Meanwhile meanwhile;
    Bytes put;                    // what kPut and kWrittenOver put there
    bool replaced;
  } cases[] = {
      {"nothing, and nothing came", std::nullopt, Meanwhile::kNothing, {}, true},
      {"nothing, then what the rule takes", std::nullopt, Meanwhile::kPut, fine,
       true},
      {"nothing, then what it refuses", std::nullopt, Meanwhile::kPut, other,
       false},
      {"nothing, then a folder", std::nullopt, Meanwhile::kFolder, {}, false},
      {"what it takes, left as it was", fine, Meanwhile::kNothing, {}, true},
      {"what it takes, removed", fine, Meanwhile::kRemoved, {}, true},
      {"what it takes, replaced by what it refuses", fine, Meanwhile::kPut,
       other, false},
      {"what it takes, written over with what it refuses", fine,
       Meanwhile::kWrittenOver, other, false},
      {"what it refuses, written over with what it takes", other,
       Meanwhile::kWrittenOver, fine, true},
  };
  const std::string out = Path("out.bin");
  for (const Way& way : kRuleWays) {
    for (const Case& c : cases) {
      fs::remove_all(FsPath(out));
      if (c.before) WriteFile(out, *c.before);
      int judged = 0;
      Bytes seen;
      const ReplaceRule rule = [&](InputStream* found) -> std::string {
        ++judged;
        if (found == nullptr) return "not a file";
        seen.assign(4096, 0);
        seen.resize(found->Read(seen));
        return seen == fine ? "" : "refused";
      };
      RecordingFiles files(FilesOf(way));
      files.before = [&](const std::string& step) {
        if (step != "Publish") return;
        switch (c.meanwhile) {
          case Meanwhile::kNothing: break;
          case Meanwhile::kPut:
            WriteFile(Path("put"), c.put);
            fs::rename(FsPath(Path("put")), FsPath(out));
            break;
          case Meanwhile::kWrittenOver: WriteFile(out, c.put); break;
          case Meanwhile::kRemoved: fs::remove(FsPath(out)); break;
          case Meanwhile::kFolder: fs::create_directory(FsPath(out)); break;
        }
      };
      std::set<std::string> listing = Listing();
      listing.insert("out.bin");
      std::string error;
      {
        ScopedFiles use(&files);
        try {
          OutputFile file(out, rule);
          file.Write(written);
          file.Commit();
        } catch (const std::exception& e) {
          error = e.what();
        }
      }
      const std::string what = std::string(way.name) + ", " + c.name;
      EXPECT_EQ(Listing(), listing) << what;
      if (c.replaced) {
        EXPECT_EQ(error, "") << what;
        EXPECT_EQ(ReadFile(out), written) << what;
      } else {
        EXPECT_EQ(error, c.meanwhile == Meanwhile::kFolder ? "not a file"
                                                           : "refused")
            << what;
        if (c.meanwhile != Meanwhile::kFolder) {
          EXPECT_EQ(ReadFile(out), c.put) << what;
          EXPECT_EQ(seen, c.put) << what;
        }
      }
      // Nothing at the name, nothing to judge.
      const bool nothing = c.meanwhile == Meanwhile::kRemoved ||
                           (!c.before && c.meanwhile == Meanwhile::kNothing);
      EXPECT_EQ(judged > 0, !nothing) << what;
    }
  }
  fs::remove_all(FsPath(out));
}

}  // namespace
}  // namespace flash::testing
