/*
 * Walks the chunks of a WAV file's first bytes and works out how its samples line up with the
 * range of bytes that the image takes. InspectWav fills a WavInfo, and the other functions derive
 * their answers from that alone. SamplesOf and FrameBytes turn it into a byte range and a frame
 * size, with fallbacks for files without a data or format chunk, and ComputeImageUse intersects
 * that range with the image's. Offsets are 64-bit, so adding a 32-bit chunk length to one does not
 * wrap at 4 GiB.
 */
#include "convert/wav_info.h"

#include <algorithm>
#include <cstring>
#include <limits>

#include "convert/flash_image.h"
#include "convert/text.h"

namespace flash {
namespace {

constexpr std::uint32_t kUnknownLength = 0xFFFFFFFF;
constexpr std::size_t kRiffHeaderLength = 12;
constexpr std::size_t kChunkHeaderLength = 8;
constexpr std::size_t kFormatLength = 16;
constexpr std::size_t kExtensibleFormatLength = 40;

// Bytes 2..15 of every standard sub-format GUID of the extensible format
// (xxxxxxxx-0000-0010-8000-00AA00389B71, stored little-endian), whose first
// two bytes are the format code.
constexpr std::uint8_t kSubFormatTail[14] = {0x00, 0x00, 0x00, 0x00, 0x10,
                                             0x00, 0x80, 0x00, 0x00, 0xAA,
                                             0x00, 0x38, 0x9B, 0x71};

// Little-endian whatever the host's order or the pointer's alignment: bytes 44 AC give 0xAC44, or
// 44,100.
std::uint16_t U16(const std::uint8_t* p) {
  return static_cast<std::uint16_t>(p[0] | p[1] << 8);
}

std::uint32_t U32(const std::uint8_t* p) {
  // Widened before shifting, because a top byte of 0x80 or more shifted by 24 would not fit an
  // int.
  return static_cast<std::uint32_t>(p[0]) |
         static_cast<std::uint32_t>(p[1]) << 8 |
         static_cast<std::uint32_t>(p[2]) << 16 |
         static_cast<std::uint32_t>(p[3]) << 24;
}

// Reads the body of a format chunk of `length` bytes at head[body...].
void ReadFormat(std::span<const std::uint8_t> head, std::uint64_t body,
                std::uint32_t length, WavInfo* info) {
  if (length < kFormatLength) {
    info->format_fault = "the format chunk has " + Grouped(length) +
                         " bytes, fewer than " + Grouped(kFormatLength);
    return;
  }
  // The caller has checked the claimed length against the file, but the bytes read may end sooner.
  if (body + kFormatLength > head.size()) {
    info->format_fault = "the format chunk lies past the first " +
                         Grouped(head.size()) + " bytes read";
    return;
  }
  const std::uint8_t* p = head.data() + body;
  info->has_format = true;
  info->format_tag = U16(p);
  info->channels = U16(p + 2);
  info->sample_rate = U32(p + 4);
  info->block_align = U16(p + 12);
  info->bits_per_sample = U16(p + 14);
  info->format = info->format_tag;
  if (info->format_tag == kFormatExtensible) {
    // Stays 0 unless the whole sub-format is there and standard: its code is at bytes 24 and 25,
    // the 14-byte tail at 26 to 39.
    info->format = 0;
    if (length >= kExtensibleFormatLength &&
        body + kExtensibleFormatLength <= head.size() &&
        std::memcmp(p + 26, kSubFormatTail, sizeof kSubFormatTail) == 0) {
      info->format = U16(p + 24);
    }
  }
}

}  // namespace

WavInfo InspectWav(std::span<const std::uint8_t> head,
                   std::optional<std::uint64_t> file_length) {
  WavInfo info;
  // The bytes given are in the file, whatever its length is said to be.
  const std::uint64_t length = std::max<std::uint64_t>(
      file_length.value_or(head.size()), head.size());
  info.file_length = length;
  info.length_known = file_length.has_value();
  if (head.size() < kRiffHeaderLength ||
      std::memcmp(head.data(), "RIFF", 4) != 0 ||
      std::memcmp(head.data() + 8, "WAVE", 4) != 0) {
    // No fault text is set here; riff_wave being false tells the caller enough.
    return info;
  }
  info.riff_wave = true;

  std::uint64_t pos = kRiffHeaderLength;
  std::string fault;
  while (!(info.has_data && info.has_format)) {
    // `pos` can be one past the end, when an odd-length chunk closes the file without its pad
    // byte.
    if (pos >= length) {
      fault = "no data chunk before the end of the file";
      break;
    }
    if (pos + kChunkHeaderLength > length) {
      fault = "the file ends inside the chunk header at byte " + Grouped(pos);
      break;
    }
    // Tested after the file's own end, so that a header cut short by the file is told apart from
    // one that merely lies beyond the bytes read.
    if (pos + kChunkHeaderLength > head.size()) {
      fault = "no data chunk in the first " + Grouped(head.size()) +
              " bytes read";
      break;
    }
    const std::uint8_t* p = head.data() + pos;
    ChunkInfo chunk{std::string(reinterpret_cast<const char*>(p), 4), pos,
                    U32(p + 4)};
    info.chunks.push_back(chunk);
    const std::uint64_t body = pos + kChunkHeaderLength;
    // Cannot go below zero, since the header was just found to lie within the file.
    const std::uint64_t in_file = length - body;

    if (chunk.id == "data" && !info.has_data) {
      info.has_data = true;
      info.data_offset = body;
      info.data_declared = chunk.length;
      // An unknown length takes everything up to the end of the file, later chunks included.
      info.data_length = chunk.length == kUnknownLength
                             ? in_file
                             : std::min<std::uint64_t>(chunk.length, in_file);
      const std::uint64_t pad = body + chunk.length;
      // The unknown length is itself odd, so it has to be ruled out by name. A pad offset inside
      // the file also proves that the body is there whole.
      if (chunk.length != kUnknownLength && chunk.length % 2 == 1 &&
          pad < length) {
        info.pad_offset = pad;
        if (pad < head.size()) info.pad_value = head[pad];
      }
      // Without a format chunk so far, one may still follow the samples,
      // if their length can be believed.
      if (chunk.length == kUnknownLength || chunk.length > in_file) break;
    } else if (chunk.length > in_file) {
      // This test comes before the format one, so a format chunk that claims too much is not read.
      // A second data chunk is treated like any other chunk.
      fault = "chunk " + QuotedId(chunk.id) + " at byte " + Grouped(pos) +
              " claims " + Grouped(chunk.length) +
              " bytes, past the end of the file";
      break;
    } else if (chunk.id == "fmt " && !info.has_format &&
               info.format_fault.empty()) {
      // Only the first format chunk counts: once it has set has_format or format_fault, later ones
      // are passed over.
      ReadFormat(head, body, chunk.length, &info);
    }
    // Odd-length bodies are followed by one pad byte.
    pos = body + chunk.length + (chunk.length & 1u);
  }
  // Only a walk that ends without samples has a fault worth telling.
  if (!info.has_data) info.fault = fault;
  return info;
}

bool IsEightBitMonoPcm(const WavInfo& info) {
  // Uses the resolved format, so extensible PCM passes too. A stored block_align of 0 does not,
  // although FrameBytes would work out a size for it.
  return info.has_format && info.format == kFormatPcm &&
         info.channels == 1 && info.bits_per_sample == 8 &&
         info.block_align == 1;
}

std::uint64_t FrameBytes(const WavInfo& info) {
  if (!info.has_format) return 1;
  if (info.block_align > 0) return info.block_align;
  // Samples round up to whole bytes: 2 channels of 12 bits give 2 * ((12 + 7) / 8) = 4. Zero
  // channels or bits give 0, raised to 1 because callers divide by the result.
  std::uint64_t n = std::uint64_t{info.channels} *
                    ((std::uint64_t{info.bits_per_sample} + 7) / 8);
  return std::max<std::uint64_t>(n, 1);
}

SampleRange SamplesOf(const WavInfo& info) {
  if (info.has_data) {
    return {info.data_offset, info.data_offset + info.data_length};
  }
  // A file shorter than the header gets an empty range at its end rather than a reversed one.
  return {std::min<std::uint64_t>(kHeaderLength, info.file_length),
          info.file_length};
}

namespace {

// Length of the overlap of [a, b) and [c, d).
std::uint64_t Overlap(std::uint64_t a, std::uint64_t b, std::uint64_t c,
                      std::uint64_t d) {
  std::uint64_t lo = std::max(a, c), hi = std::min(b, d);
  return hi > lo ? hi - lo : 0;
}

}  // namespace

ImageUse ComputeImageUse(const WavInfo& info) {
  ImageUse use;
  const std::uint64_t first = kHeaderLength, reach = kInputBytesUsed;
  // Clamping from below makes a file shorter than the header count as 0 bytes taken instead of
  // wrapping around.
  const std::uint64_t end_taken =
      std::clamp<std::uint64_t>(info.file_length, first, reach);
  use.taken = end_taken - first;
  // Relies on reach - first being no more than kSampleCount; otherwise this would wrap.
  use.padded = kSampleCount - use.taken;

  const SampleRange s = SamplesOf(info);
  // With the samples at byte 58, bytes 44 to 57 are header bytes that the image takes as samples,
  // 14 in a file that reaches that far.
  use.header_bytes = Overlap(first, end_taken, 0, s.begin);
  use.trailing_bytes =
      Overlap(first, end_taken, s.end, std::numeric_limits<std::uint64_t>::max());
  use.skipped_bytes = Overlap(s.begin, s.end, 0, first);
  use.cut_bytes =
      Overlap(s.begin, s.end, reach, std::numeric_limits<std::uint64_t>::max());

  // Frames count from the start of the samples; only whole ones count as
  // being in the image.
  const std::uint64_t frame = FrameBytes(info);
  use.file_frames = (s.end - s.begin) / frame;
  const std::uint64_t lo = std::max(s.begin, first);
  const std::uint64_t hi = std::min(s.end, end_taken);
  if (hi > lo) {
    // Rounds up to the first frame that starts inside the image. With samples from byte 20 and
    // 16-byte frames, (24 + 15) / 16 = 2, since frame 1 covers bytes 36 to 51 and is split at 44.
    // If `hi` is 100, end_frame is 80 / 16 = 5, which leaves 3 frames.
    std::uint64_t first_frame = (lo - s.begin + frame - 1) / frame;
    std::uint64_t end_frame = (hi - s.begin) / frame;
    use.image_frames = end_frame > first_frame ? end_frame - first_frame : 0;
  }
  if (use.cut_bytes > 0) {
    // A frame split by the image's end counts as cut: with 10 bytes within reach and 4-byte
    // frames, 2 are within, so 3 of 5 are cut. Samples that begin past the reach give 0 within.
    std::uint64_t within = (std::max(reach, s.begin) - s.begin) / frame;
    use.cut_frames = use.file_frames - std::min(use.file_frames, within);
  }
  return use;
}

bool PadBytePlayed(const WavInfo& info) {
  // pad_offset is set only when the file has that byte, so the image's own limits are all that is
  // left to check.
  return info.pad_offset && *info.pad_offset >= kHeaderLength &&
         *info.pad_offset < kInputBytesUsed;
}

}  // namespace flash
