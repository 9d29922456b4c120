#include "cli/destination.h"

#include <memory>
#include <optional>

#include "cli/output_guard.h"
#include "cli/paths.h"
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

// The descriptor that the name `path` stands for: 0 to 2 for /dev/stdin,
// /dev/stdout and /dev/stderr, N for /dev/fd/N and /proc/self/fd/N;
// nullopt for any other name (and always on Windows). What such a name
// stands for is what the caller opened there, so it is written through
// that descriptor as it is (appended to when it appends), like '-', not
// opened again by its name. This program has no descriptors of its own
// open when it writes.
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

// The descriptor that OUTPUT `path` is written through, if any: 1 for '-',
// else the one it names.
std::optional<int> DescriptorWrittenThrough(const std::string& path) {
  return path == kStandardStream ? std::optional<int>(1) : DescriptorNamed(path);
}

// The refusal to write binary data to the descriptor `fd`, through which
// OUTPUT `path` is written, when it is a terminal; "" otherwise. (A
// terminal reached by any other name is refused by the writer as it opens
// it.)
std::string RefuseTerminalDescriptor(int fd, const std::string& path) {
  if (fd == 1) {
    if (!StandardOutputIsTerminal()) return "";
    return "standard output is a terminal: nothing is written there; "
           "redirect it to a file or a pipe";
  }
  if (!IsTerminal(fd)) return "";
  return flash::Quoted(path) +
         " is a terminal: nothing is written there; write to a file or a "
         "pipe instead";
}

}  // namespace

OutputDecision DecideOutput(const Options& o, const std::string& made) {
  const std::string& input = o.files[0];
  OutputDecision decision;
  decision.target.path = ResolveOutputPath(o.files);
  const std::string& output = decision.target.path;
  if (const std::optional<int> fd = DescriptorWrittenThrough(output)) {
    decision.refusal = RefuseTerminalDescriptor(*fd, output);
    decision.target.sink = std::make_unique<DescriptorSink>(*fd, output);
    return decision;
  }
  const flash::OutputLookUp look = flash::OutputFile::LookUp(output);
  if (!look.never_written.empty()) {
    decision.refusal = look.never_written;
  } else if (!o.force && !look.fails) {
    // What else the writer refuses (a link that another user planted), the
    // guard does not read through either: the writer says why, before it
    // writes anything.
    decision.refusal = RefuseToReplace(input, output);
  }
  if (!o.force) decision.target.may_replace = ReplaceRuleFor(output, made);
  return decision;
}

std::string ResolveOutputPath(const std::vector<std::string>& files) {
  if (files.size() > 1) return files[1];
  return NameOfPath(PathOfName(files[0]).replace_extension(".bin"));
}

}  // namespace wav2flash
