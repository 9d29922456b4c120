// What a WAV file holds, read from its first bytes and its length, and what
// the flash image makes of it. The conversion itself never looks at any of
// this (it takes every byte from offset 44 on as a sample); this only tells
// the user whether that is what the file means.
//
// The RIFF/WAVE structure is walked chunk by chunk:
//
//   offset 0   "RIFF" <u32 form length> "WAVE"
//   offset 12  chunk: <4-byte id> <u32 body length> <body> [pad byte if odd]
//              ... "fmt " (the format), "LIST", "fact", ... in any order
//              "data": the samples
//
// Every length in the file is treated as a claim to be checked: nothing is
// read past the bytes given, a chunk that claims more bytes than the file has
// ends the walk, and a data chunk is taken only as far as the file goes (its
// length may also be 0xFFFFFFFF, "unknown", as streaming writers leave it).
#ifndef WZC_CONVERT_WAV_INFO_H_
#define WZC_CONVERT_WAV_INFO_H_

#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <vector>

namespace flash {

// How many bytes from the start of a file the inspection looks at. Chunk
// headers further in are not reached: a data chunk behind more than a
// mebibyte of other chunks is reported as not found.
inline constexpr std::size_t kInspectBytes = 1 << 20;

// Format codes of the format chunk.
inline constexpr std::uint16_t kFormatPcm = 0x0001;
inline constexpr std::uint16_t kFormatExtensible = 0xFFFE;

struct ChunkInfo {
  std::string id;            // the four id bytes as they are
  std::uint64_t offset = 0;  // of the chunk header
  std::uint32_t length = 0;  // of the body, as the header claims it
};

struct WavInfo {
  // Length of the file in bytes. When `length_known` is false the file is
  // not a regular one and went on past the bytes read: it has at least
  // `file_length` bytes.
  std::uint64_t file_length = 0;
  bool length_known = true;

  // "RIFF" <length> "WAVE" at the start.
  bool riff_wave = false;
  // Chunk headers in the order they were met, up to the data chunk (and on
  // past it while no format chunk has been seen).
  std::vector<ChunkInfo> chunks;

  // A usable format chunk (body of 16 bytes or more) was found.
  bool has_format = false;
  std::uint16_t format_tag = 0;  // as stored: 1 PCM, 0xFFFE extensible, ...
  // The format that counts: the tag, or for the extensible format the code
  // in its sub-format (0 when that is no standard sub-format).
  std::uint16_t format = 0;
  std::uint16_t channels = 0;
  std::uint32_t sample_rate = 0;
  std::uint16_t block_align = 0;
  std::uint16_t bits_per_sample = 0;
  // Why a format chunk that is there is not usable, e.g.
  // "the format chunk has 14 bytes, fewer than 16".
  std::string format_fault;

  // A data chunk was found; its body starts at `data_offset`.
  bool has_data = false;
  std::uint64_t data_offset = 0;
  std::uint32_t data_declared = 0;  // the length its header claims
  std::uint64_t data_length = 0;    // how much of it the file holds
  // An odd-length data chunk that the file holds whole is followed by a pad
  // byte: its offset when the file has it, and its value when it lies in
  // the bytes read.
  std::optional<std::uint64_t> pad_offset;
  std::optional<std::uint8_t> pad_value;
  // Why the walk ended without a data chunk, e.g.
  // "chunk 'LIST' at byte 36 claims 4,000 bytes, past the end of the file".
  std::string fault;
};

// Walks `head`, the first bytes of a file of `file_length` bytes (nullopt:
// of unknown length, at least head.size()). Never reads outside `head`.
WavInfo InspectWav(std::span<const std::uint8_t> head,
                   std::optional<std::uint64_t> file_length);

// Plain 8-bit unsigned mono PCM: what the image takes every byte to be.
bool IsEightBitMonoPcm(const WavInfo& info);

// Bytes of one sample frame (all channels) as the format says, at least 1;
// 1 when the format is unknown, since the image takes bytes as samples.
std::uint64_t FrameBytes(const WavInfo& info);

// Where the file's samples lie, in file offsets [begin, end): the data
// chunk's body, or, without one, everything from byte 44 on.
struct SampleRange {
  std::uint64_t begin = 0, end = 0;
};
SampleRange SamplesOf(const WavInfo& info);

// What the image makes of a file: it takes input bytes 44 .. 44 + taken - 1
// as its samples and pads the rest with silence. Counts in bytes of the
// file unless named frames.
struct ImageUse {
  std::uint64_t taken = 0;   // input bytes taken as image samples
  std::uint64_t padded = 0;  // image samples that are silence
  std::uint64_t header_bytes = 0;    // taken bytes in front of the samples
  std::uint64_t trailing_bytes = 0;  // taken bytes after the samples
  std::uint64_t skipped_bytes = 0;   // sample bytes before byte 44, unused
  std::uint64_t cut_bytes = 0;       // sample bytes past the image's reach
  std::uint64_t file_frames = 0;     // sample frames the file holds
  std::uint64_t image_frames = 0;    // of them, whole frames in the image
  std::uint64_t cut_frames = 0;      // frames not reached by the image
};
ImageUse ComputeImageUse(const WavInfo& info);

// Whether the pad byte after the samples is among the bytes the image
// takes as samples.
bool PadBytePlayed(const WavInfo& info);

}  // namespace flash

#endif  // WZC_CONVERT_WAV_INFO_H_
