#include "convert/testing/system.h"

#include <windows.h>

#include "convert/windows_text.h"

namespace flash::testing {

// The system's own texts, which differ between Windows and Wine;
// windows_text_test.cc checks that they are the ones expected.
std::string NoSuchFileReason() {
  return WindowsError(ERROR_FILE_NOT_FOUND).message();
}
std::string NoSuchFolderReason() {
  return WindowsError(ERROR_PATH_NOT_FOUND).message();
}

}  // namespace flash::testing
