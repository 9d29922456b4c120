// The output writer's test fixture on Windows, for the steps' tests that
// every platform shares (output_file_test.cc): its one way of making a new
// file, the device NUL to write in place, and the reason that a failing
// step gives.
#ifndef WZC_CONVERT_TESTING_OUTPUT_FILE_WINDOWS_H_
#define WZC_CONVERT_TESTING_OUTPUT_FILE_WINDOWS_H_

#include <cerrno>
#include <string>
#include <thread>

#include "convert/testing/convert.h"
#include "convert/file_system.h"

namespace flash::testing {

struct Way {
  const char* name;
};
inline const Way kWays[] = {{"native"}};
inline const Way kRuleWays[] = {{"native"}};

class PlatformOutputTest : public OutputTestBase {
 protected:
  FileSystem& FilesOf(const Way&) { return NativeFiles(); }

  // An output that is written in place: the device NUL, which needs no
  // reader.
  std::string InPlaceOutput() { return "NUL"; }
  std::thread ReadInPlace(const std::string&) { return {}; }

  // The failure that RecordingFiles gives a failing step, as messages say
  // it.
  static constexpr int kFailErrno = ENOSPC;
  static std::string FailReason() { return "No space left on device"; }
};

}  // namespace flash::testing

#endif  // WZC_CONVERT_TESTING_OUTPUT_FILE_WINDOWS_H_
