#include "convert/input_file.h"

#include <memory>
#include <system_error>

#include "convert/file_system.h"
#include "convert/flash_image.h"

namespace flash {
namespace {

// Reads from the start of `path` into `buffer` until it is full or the file
// ends; returns the count read and the open file.
std::size_t ReadInto(const std::string& path, std::span<std::uint8_t> buffer,
                     std::unique_ptr<InputStream>* file) {
  try {
    *file = Files().OpenForReading(path);
  } catch (const std::system_error& e) {
    throw ConvertError(e.code(), "cannot open '" + path + "' for reading");
  }
  std::size_t size = 0;
  try {
    while (size < buffer.size()) {
      std::size_t n = (*file)->Read(buffer.subspan(size));
      if (n == 0) break;  // the end of the file
      size += n;
    }
  } catch (const std::system_error& e) {
    throw ConvertError(e.code(), "cannot read '" + path + "'");
  }
  return size;
}

}  // namespace

std::size_t ReadFileStart(const std::string& path,
                          std::span<std::uint8_t> buffer) {
  std::unique_ptr<InputStream> file;
  return ReadInto(path, buffer, &file);
}

FileHead ReadFileHead(const std::string& path, std::size_t limit) {
  // One byte more than wanted tells whether the file goes on past `limit`.
  FileHead head;
  head.bytes.resize(limit + 1);
  std::unique_ptr<InputStream> file;
  std::size_t n = ReadInto(path, head.bytes, &file);
  bool ended = n <= limit;
  head.bytes.resize(std::min(n, limit));
  head.bytes.shrink_to_fit();
  if (ended) {
    head.length = n;
  } else if (std::optional<std::uint64_t> length = file->Length()) {
    // A file that shrank since it was opened is at least as long as what
    // was read from it.
    head.length = std::max<std::uint64_t>(*length, n);
  }
  return head;
}

}  // namespace flash
