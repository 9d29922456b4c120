#include "convert/flash_image.h"

#include <array>
#include <memory>

#include "convert/input_file.h"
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

}  // namespace

void ConvertWavToFlashImage(const std::string& input_path,
                            const std::string& output_path) {
  // The input is read before the output is touched, so a missing input
  // leaves the output alone, and an output that is the input itself still
  // gets the image of the original.
  auto in = std::make_unique<InputBytes>();
  in->size = ReadFileStart(input_path, in->bytes);
  WriteFlashImage(std::span(in->bytes.data(), in->size), output_path);
}

void WriteFlashImage(std::span<const std::uint8_t> input,
                     const std::string& output_path) {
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
