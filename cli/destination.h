// Where wav2flash writes what it makes: a file, which appears whole or not
// at all (flash::OutputFile), or standard output for the name '-'.
#ifndef WZC_CLI_DESTINATION_H_
#define WZC_CLI_DESTINATION_H_

#include <cstdint>
#include <memory>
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
  // throws std::runtime_error "cannot write standard output: <reason>".
  void Write(std::span<const std::uint8_t> bytes);
  void Commit();

 private:
  std::unique_ptr<flash::OutputFile> file_;  // null for standard output
};

// The refusal to write binary data to a terminal, for `path` "-" when
// standard output is one; "" otherwise.
std::string RefuseTerminal(const std::string& path);

// Writes the image of `input` (the input file's first bytes), padded with
// silence to `chip_size` bytes, and commits it.
void WriteImage(std::span<const std::uint8_t> input, std::uint64_t chip_size,
                Destination& out);

}  // namespace wav2flash

#endif  // WZC_CLI_DESTINATION_H_
