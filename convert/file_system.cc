/*
 * Gives each FileFault a std::error_code with its text, and hands callers of Files() a replacement
 * file system while one is set, else the platform's.
 */
#include "convert/file_system.h"

#include <atomic>
#include <utility>

namespace flash {
namespace {

// Not owned here: whoever sets it keeps the object alive while Files() may still hand it out.
std::atomic<FileSystem*> g_replacement{nullptr};

class FileFaultCategoryImpl : public std::error_category {
 public:
  const char* name() const noexcept override { return "file"; }
  std::string message(int fault) const override {
    switch (static_cast<FileFault>(fault)) {
      case FileFault::kChangedMeanwhile:
        return "another program changed it meanwhile";
      case FileFault::kTerminal:
        return "nothing is written there";
      case FileFault::kTerminalInput:
        return "nothing is read from there";
      case FileFault::kReachedThroughProc:
        return "a file reached through /proc is replaced only under its own "
               "name";
      case FileFault::kDiskOrVolume:
        return "nothing is ever written onto one";
      case FileFault::kInUse:
        return "it cannot be replaced until that program closes it";
    }
    // Reached only for a number that is no FileFault, such as 0 or 7.
    return "unknown failure";
  }
};

}  // namespace

// code() says kChangedMeanwhile whatever the rule's reason; only what() gives the rule's text.
NotReplacedError::NotReplacedError(std::string why)
    : std::system_error(MakeErrorCode(FileFault::kChangedMeanwhile)),
      why_(std::move(why)) {}

FileSystem& Files() {
  FileSystem* replacement = g_replacement.load();
  return replacement != nullptr ? *replacement : NativeFiles();
}

FileSystem* ReplaceFilesForTesting(FileSystem* files) {
  return g_replacement.exchange(files);
}

// Categories compare by address, so all codes must share this one object.
const std::error_category& FileFaultCategory() {
  static const FileFaultCategoryImpl category;
  return category;
}

std::error_code MakeErrorCode(FileFault fault) {
  return std::error_code(static_cast<int>(fault), FileFaultCategory());
}

}  // namespace flash
