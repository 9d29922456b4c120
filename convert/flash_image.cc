#include "convert/flash_image.h"

#include <array>
#include <cerrno>
#include <cstdio>
#include <filesystem>
#include <memory>

#include "convert/output_file.h"
#include "convert/render.h"

namespace flash {
namespace {

// Bytes rendered per write: a whole number of sample slots (192 KiB), small
// enough to stay in the processor's cache between rendering and writing, and
// large enough that the image goes out in 22 writes.
constexpr std::size_t kChunkSize = 1024 * kBytesPerSlot;

struct InputBytes {
  std::array<std::uint8_t, kInputBytesUsed> bytes;
  std::size_t size = 0;
};

struct FileCloser {
  void operator()(std::FILE* f) const { std::fclose(f); }
};

[[noreturn]] void Fail(int error, const std::string& what) {
  throw ConvertError(std::error_code(error != 0 ? error : EIO,
                                     std::generic_category()),
                     what);
}

// Reads the part of the input that the image is made of: its first
// kInputBytesUsed bytes, or all of it when it is shorter. Nothing past them
// is requested from the file.
void ReadInput(const std::string& path, InputBytes* in) {
  std::error_code ec;
  if (std::filesystem::is_directory(path, ec)) {
    Fail(EISDIR, "cannot open '" + path + "' for reading");
  }
  errno = 0;
  std::unique_ptr<std::FILE, FileCloser> file(std::fopen(path.c_str(), "rb"));
  if (!file) Fail(errno, "cannot open '" + path + "' for reading");
  std::setvbuf(file.get(), nullptr, _IONBF, 0);
  while (in->size < in->bytes.size()) {
    errno = 0;
    std::size_t n = std::fread(in->bytes.data() + in->size, 1,
                               in->bytes.size() - in->size, file.get());
    in->size += n;
    if (n == 0 || std::ferror(file.get())) {
      if (std::ferror(file.get())) Fail(errno, "cannot read '" + path + "'");
      break;  // end of the input: the remaining samples are filled in
    }
  }
}

}  // namespace

void ConvertWavToFlashImage(const std::string& input_path,
                            const std::string& output_path) {
  // The input is read before the output is touched, so a missing input
  // leaves the output alone, and an output that is the input itself still
  // gets the image of the original.
  auto in = std::make_unique<InputBytes>();
  ReadInput(input_path, in.get());
  std::span<const std::uint8_t> input(in->bytes.data(), in->size);

  OutputFile out(output_path);
  auto chunk = std::make_unique_for_overwrite<std::uint8_t[]>(kChunkSize);
  for (std::size_t offset = 0; offset < kImageSize; offset += kChunkSize) {
    std::size_t n = std::min(kChunkSize, kImageSize - offset);
    std::span<std::uint8_t> piece(chunk.get(), n);
    RenderImage(input, offset, piece);
    out.Write(piece);
  }
  out.Commit();
}

}  // namespace flash
