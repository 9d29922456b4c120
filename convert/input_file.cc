#include "convert/input_file.h"

#include <memory>
#include <system_error>

#include "convert/file_system.h"
#include "convert/flash_image.h"
#include "convert/text.h"

namespace flash {

ConvertError TerminalInputError(const std::string& path) {
  return ConvertError(MakeErrorCode(FileFault::kTerminalInput),
                      Quoted(path) + " is a terminal",
                      "read from a file or a pipe instead");
}

std::unique_ptr<InputStream> OpenInputFile(const std::string& path) {
  try {
    return Files().OpenForReading(path);
  } catch (const std::system_error& e) {
    if (e.code() == MakeErrorCode(FileFault::kTerminalInput)) {
      throw TerminalInputError(path);
    }
    throw ConvertError(e.code(), "cannot open " + Quoted(path) + " for reading");
  }
}

std::size_t ReadStreamStart(InputStream& stream, const std::string& name,
                            std::span<std::uint8_t> buffer) {
  std::size_t size = 0;
  try {
    while (size < buffer.size()) {
      std::size_t n = stream.Read(buffer.subspan(size));
      if (n == 0) break;  // the end of the file
      size += n;
    }
  } catch (const std::system_error& e) {
    throw ConvertError(e.code(), "cannot read " + Quoted(name));
  }
  return size;
}

std::size_t ReadFileStart(const std::string& path,
                          std::span<std::uint8_t> buffer) {
  return ReadStreamStart(*OpenInputFile(path), path, buffer);
}

FileHead ReadStreamHead(InputStream& stream, const std::string& name,
                        std::size_t limit) {
  // One byte more than wanted tells whether the file goes on past `limit`.
  FileHead head;
  head.bytes.resize(limit + 1);
  std::size_t n = ReadStreamStart(stream, name, head.bytes);
  bool ended = n <= limit;
  head.bytes.resize(std::min(n, limit));
  head.bytes.shrink_to_fit();
  if (ended) {
    head.length = n;
  } else if (std::optional<std::uint64_t> length = stream.Length()) {
    // A file that shrank since it was opened is at least as long as what
    // was read from it.
    head.length = std::max<std::uint64_t>(*length, n);
  }
  return head;
}

FileHead ReadFileHead(const std::string& path, std::size_t limit) {
  return ReadStreamHead(*OpenInputFile(path), path, limit);
}

}  // namespace flash
