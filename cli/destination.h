// Where wav2flash writes what it makes: a file, which appears whole or not
// at all (flash::OutputFile), or standard output for the name '-', or
// another descriptor that the caller opened for it (/dev/fd/3, >(...)).
#ifndef WZC_CLI_DESTINATION_H_
#define WZC_CLI_DESTINATION_H_

#include <cstdint>
#include <memory>
#include <optional>
#include <span>
#include <string>

namespace flash {
class OutputFile;
}

namespace wav2flash {

class Destination {
 public:
  // Throws flash::ConvertError when the file cannot be created.
  explicit Destination(const std::string& path);
  ~Destination();
  Destination(const Destination&) = delete;
  Destination& operator=(const Destination&) = delete;

  // For a file, throw flash::ConvertError as flash::OutputFile's Write and
  // Commit do ("cannot write '<path>': <reason>"). Write to standard output
  // throws std::runtime_error "cannot write standard output: <reason>", to
  // another descriptor "cannot write '<path>': <reason>".
  void Write(std::span<const std::uint8_t> bytes);
  void Commit();

 private:
  std::unique_ptr<flash::OutputFile> file_;  // null for a descriptor
  int fd_ = 1;
  std::string path_;
};

// The descriptor that `path` names: 0 to 2 for /dev/stdin, /dev/stdout and
// /dev/stderr, N for /dev/fd/N and /proc/self/fd/N; nullopt for any other
// name (and always on Windows). What such a name stands for is what the
// caller opened there, so it is written through that descriptor as it is
// (appended to when it appends), like '-', not opened again by its name.
// This program has no descriptors of its own open when it writes.
std::optional<int> DescriptorNamed(const std::string& path);

// OUTPUT is written through a descriptor that the caller opened: '-' or a
// name above. Nothing is made or replaced there, so the checks before a
// file is replaced do not apply to it.
bool WritesThroughDescriptor(const std::string& path);

// The refusal to write binary data to a terminal, for `path` "-" when
// standard output is one, or a name above for a descriptor that is one;
// "" otherwise. (A terminal reached by any other name is refused when it
// is opened.)
std::string RefuseTerminal(const std::string& path);

// Writes the image of `input` (the input file's first bytes), padded with
// silence to `chip_size` bytes, and commits it.
void WriteImage(std::span<const std::uint8_t> input, std::uint64_t chip_size,
                Destination& out);

}  // namespace wav2flash

#endif  // WZC_CLI_DESTINATION_H_
