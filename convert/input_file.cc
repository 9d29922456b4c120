#include "convert/input_file.h"

#include <algorithm>
#include <memory>
#include <optional>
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
  // The buffer grows only as far as the file goes, since a buffer of
  // `limit` bytes taken at once costs the system a page fault for each of
  // its pages (a fifth of the conversion of a short file): a regular file's
  // is sized by its length, a pipe's starts at a sixteenth of what is
  // wanted, and either at least doubles while the stream gives more (a file
  // may grow after it was opened), to the next of wanted / 2^k, so that the
  // last step is exactly what is wanted.
  const std::size_t wanted = limit + 1;
  const auto next = [wanted](std::size_t size) {
    std::size_t step = wanted;
    while (step / 2 >= 2 * size) step /= 2;
    return step;
  };
  const std::optional<std::uint64_t> length = stream.Length();
  std::size_t size =
      length ? static_cast<std::size_t>(std::min<std::uint64_t>(*length, limit)) + 1
             : std::max<std::size_t>(wanted / 16, 1);
  FileHead head;
  std::size_t n = 0;
  for (;;) {
    // Exactly `size` bytes: a vector left to grow by itself would double.
    head.bytes.reserve(size);
    head.bytes.resize(size);
    n += ReadStreamStart(stream, name, std::span(head.bytes).subspan(n));
    if (n < size || size == wanted) break;  // the end, or all that is wanted
    size = next(size);
  }
  const bool ended = n <= limit;
  head.bytes.resize(std::min(n, limit));
  if (ended) {
    head.length = n;
  } else if (std::optional<std::uint64_t> now = stream.Length()) {
    // A file that shrank since it was opened is at least as long as what
    // was read from it.
    head.length = std::max<std::uint64_t>(*now, n);
  }
  return head;
}

FileHead ReadFileHead(const std::string& path, std::size_t limit) {
  return ReadStreamHead(*OpenInputFile(path), path, limit);
}

}  // namespace flash
