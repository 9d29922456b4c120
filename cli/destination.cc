#include "cli/destination.h"

#include <algorithm>
#include <vector>

#include "cli/standard_streams.h"
#include "convert/chip_image.h"
#include "convert/flash_image.h"
#include "convert/output_file.h"

namespace wav2flash {
namespace {

// Bytes rendered per write: whole sample slots, as the conversion does.
constexpr std::size_t kPiece = 1024 * flash::kBytesPerSlot;

}  // namespace

Destination::Destination(const std::string& path) {
  if (path != kStandardStream) file_ = std::make_unique<flash::OutputFile>(path);
}

Destination::~Destination() = default;

void Destination::Write(std::span<const std::uint8_t> bytes) {
  if (file_) {
    file_->Write(bytes);
  } else {
    WriteStandardOutput(bytes);
  }
}

void Destination::Commit() {
  if (file_) file_->Commit();
}

std::string RefuseTerminal(const std::string& path) {
  if (path != kStandardStream || !StandardOutputIsTerminal()) return "";
  return "standard output is a terminal: nothing is written there; redirect "
         "it to a file or a pipe";
}

void WriteImage(std::span<const std::uint8_t> input, std::uint64_t chip_size,
                Destination& out) {
  std::vector<std::uint8_t> piece(kPiece);
  for (std::uint64_t at = 0; at < chip_size; at += kPiece) {
    const std::size_t n =
        static_cast<std::size_t>(std::min<std::uint64_t>(kPiece, chip_size - at));
    std::span<std::uint8_t> part(piece.data(), n);
    flash::RenderChipImage(input, at, part);
    out.Write(part);
  }
  out.Commit();
}

}  // namespace wav2flash
