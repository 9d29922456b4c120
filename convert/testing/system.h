// The system's reasons as the error messages give them, for tests that
// check whole messages on any platform: one implementation per platform
// (system_posix.cc, system_windows.cc).
#ifndef WZC_CONVERT_TESTING_SYSTEM_H_
#define WZC_CONVERT_TESTING_SYSTEM_H_

#include <string>

namespace flash::testing {

// A file that is not there: "No such file or directory" on POSIX.
std::string NoSuchFileReason();
// A folder on the way that is not there.
std::string NoSuchFolderReason();

}  // namespace flash::testing

#endif  // WZC_CONVERT_TESTING_SYSTEM_H_
