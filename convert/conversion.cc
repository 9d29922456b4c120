#include "convert/conversion.h"

#include <algorithm>
#include <cassert>
#include <memory>
#include <utility>

#include "convert/chip_image.h"
#include "convert/input_file.h"
#include "convert/input_report.h"
#include "convert/wav_info.h"

namespace flash {
namespace {

// Bytes rendered per write: a whole number of sample slots (192 KiB), small
// enough to stay in the processor's cache between rendering and writing, and
// large enough that the image goes out in 22 writes.
constexpr std::size_t kPieceSize = 1024 * kBytesPerSlot;

// The input's first bytes: those the image takes or, to be inspected, its
// first kInspectBytes and its length (in `read->length`). Read into `read`
// unless they are in memory already.
std::span<const std::uint8_t> ReadInput(const Conversion& c, bool inspect,
                                        FileHead* read) {
  const std::size_t limit = inspect ? kInspectBytes : kInputBytesUsed;
  if (c.bytes) {
    read->length = c.bytes->size();
    return c.bytes->first(std::min(limit, c.bytes->size()));
  }
  if (inspect) {
    *read = c.stream ? ReadStreamHead(*c.stream, c.input, limit)
                     : ReadFileHead(c.input, limit);
  } else {
    read->bytes.resize(limit);
    read->bytes.resize(c.stream ? ReadStreamStart(*c.stream, c.input, read->bytes)
                                : ReadFileStart(c.input, read->bytes));
  }
  return read->bytes;
}

}  // namespace

Converted ConvertToImage(Conversion c) {
  assert(IsChipSize(c.chip_size));
  // The input is read before the output is touched, so a missing input
  // leaves the output alone, and an output that is the input itself still
  // gets the image of the original. With warnings wanted, the image is made
  // from the same bytes that were inspected.
  Converted done;
  FileHead read;
  const std::span<const std::uint8_t> input =
      ReadInput(c, static_cast<bool>(c.weigh), &read);
  if (c.weigh) {
    done.warnings =
        InputWarnings(InspectWav(input, read.length), c.input, c.gadget);
    if (!c.weigh(done.warnings)) return done;
  }

  Output out(std::move(c.output));
  auto piece = std::make_unique_for_overwrite<std::uint8_t[]>(kPieceSize);
  for (std::uint64_t at = 0; at < c.chip_size; at += kPieceSize) {
    const std::span<std::uint8_t> part(
        piece.get(), static_cast<std::size_t>(
                         std::min<std::uint64_t>(kPieceSize, c.chip_size - at)));
    RenderChipImage(input, at, part);
    out.Write(part);
  }
  out.Commit();
  done.written = true;
  return done;
}

}  // namespace flash
