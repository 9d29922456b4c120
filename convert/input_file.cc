#include "convert/input_file.h"

#include <cerrno>
#include <cstdio>
#include <filesystem>
#include <memory>
#include <system_error>

#include "convert/flash_image.h"

namespace fs = std::filesystem;

namespace flash {
namespace {

struct FileCloser {
  void operator()(std::FILE* f) const { std::fclose(f); }
};

[[noreturn]] void Fail(int error, const std::string& what) {
  throw ConvertError(std::error_code(error != 0 ? error : EIO,
                                     std::generic_category()),
                     what);
}

}  // namespace

std::size_t ReadFileStart(const std::string& path,
                          std::span<std::uint8_t> buffer) {
  std::error_code ec;
  if (fs::is_directory(path, ec)) {
    Fail(EISDIR, "cannot open '" + path + "' for reading");
  }
  errno = 0;
  std::unique_ptr<std::FILE, FileCloser> file(std::fopen(path.c_str(), "rb"));
  if (!file) Fail(errno, "cannot open '" + path + "' for reading");
  std::setvbuf(file.get(), nullptr, _IONBF, 0);
  std::size_t size = 0;
  while (size < buffer.size()) {
    errno = 0;
    std::size_t n =
        std::fread(buffer.data() + size, 1, buffer.size() - size, file.get());
    size += n;
    if (n == 0 || std::ferror(file.get())) {
      if (std::ferror(file.get())) Fail(errno, "cannot read '" + path + "'");
      break;  // the end of the file
    }
  }
  return size;
}

FileHead ReadFileHead(const std::string& path, std::size_t limit) {
  // One byte more than wanted tells whether the file goes on past `limit`.
  FileHead head;
  head.bytes.resize(limit + 1);
  std::size_t n = ReadFileStart(path, head.bytes);
  bool ended = n <= limit;
  head.bytes.resize(std::min(n, limit));
  head.bytes.shrink_to_fit();
  if (ended) {
    head.length = n;
    return head;
  }
  std::error_code ec;
  if (fs::is_regular_file(path, ec)) {
    std::uintmax_t size = fs::file_size(path, ec);
    // A file that shrank since it was read is at least as long as what was
    // read from it.
    if (!ec) head.length = std::max<std::uint64_t>(size, n);
  }
  return head;
}

}  // namespace flash
