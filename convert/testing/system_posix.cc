/*
 * Gives both missing-path reasons as one fixed text, since ENOENT covers either on POSIX.
 */
#include "convert/testing/system.h"

namespace flash::testing {

std::string NoSuchFileReason() { return "No such file or directory"; }
std::string NoSuchFolderReason() { return "No such file or directory"; }

}  // namespace flash::testing
