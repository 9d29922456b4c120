/*
 * Tells by the spelling of OUTPUT's name alone whether bytes go to a file or through a descriptor
 * already open. One lookup, DescriptorOf, serves the making of the sink, the test for writing
 * through and the refusal of terminals, so the three agree on every path. No descriptor is opened
 * or closed here.
 */
#include "cli/destination.h"

#include <memory>

#include "cli/standard_streams.h"
#include "convert/text.h"

namespace wav2flash {
namespace {

// A descriptor that the caller opened, written through as it is.
class DescriptorSink : public flash::ByteSink {
 public:
  DescriptorSink(int fd, const std::string& path) : fd_(fd), path_(path) {}

  void Write(std::span<const std::uint8_t> bytes) override {
    // Descriptor 1 comes here from '-', "/dev/stdout" and "/dev/fd/1" alike, so a failure names
    // standard output whichever was given.
    if (fd_ == 1) {
      WriteStandardOutput(bytes);
    } else {
      WriteDescriptor(fd_, path_, bytes);
    }
  }

 private:
  int fd_;
  std::string path_;
};

// The descriptor that OUTPUT `path` is written through, if any: 1 for '-'.
std::optional<int> DescriptorOf(const std::string& path) {
  return path == kStandardStream ? std::optional<int>(1) : DescriptorNamed(path);
}

}  // namespace

flash::OutputTarget OutputTo(const std::string& path) {
  flash::OutputTarget target{path, nullptr};
  // For a plain file name the sink stays null, and the path alone says where to write.
  if (const std::optional<int> fd = DescriptorOf(path)) {
    target.sink = std::make_unique<DescriptorSink>(*fd, path);
  }
  return target;
}

std::optional<int> DescriptorNamed(const std::string& path) {
#ifdef _WIN32
  (void)path;
#else
  // The order matters: a name's index is its descriptor number.
  const std::string streams[] = {"/dev/stdin", "/dev/stdout", "/dev/stderr"};
  for (int fd = 0; fd < 3; ++fd) {
    if (path == streams[fd]) return fd;
  }
  for (const std::string folder : {"/dev/fd/", "/proc/self/fd/"}) {
    if (path.compare(0, folder.size(), folder) != 0) continue;
    // As the system spells them: digits, no leading 0.
    const std::string n = path.substr(folder.size());
    // Nine digits at most keep std::stoi within int: 999999999 fits. "/dev/fd/03" or "/dev/fd/"
    // yields nullopt and so counts as a file name.
    if (n.empty() || n.size() > 9 || (n.size() > 1 && n[0] == '0') ||
        n.find_first_not_of("0123456789") != std::string::npos) {
      break;
    }
    return std::stoi(n);
  }
#endif
  return std::nullopt;
}

bool WritesThroughDescriptor(const std::string& path) {
  return DescriptorOf(path).has_value();
}

std::string RefuseTerminal(const std::string& path) {
  const std::optional<int> fd = DescriptorOf(path);
  if (!fd) return "";
  if (*fd == 1) {
    if (!StandardOutputIsTerminal()) return "";
    return "standard output is a terminal: nothing is written there; "
           "redirect it to a file or a pipe";
  }
  if (!IsTerminal(*fd)) return "";
  return flash::Quoted(path) +
         " is a terminal: nothing is written there; write to a file or a "
         "pipe instead";
}

}  // namespace wav2flash
