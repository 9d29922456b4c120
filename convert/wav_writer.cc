/*
 * Builds WAV files in memory from the inside out: a format body, chunks around bodies, then the
 * RIFF header around the chunks. Each step returns a new vector that the next one copies, so
 * lengths are taken from finished parts. Numbers are written byte by byte, lowest first, whatever
 * the machine's own byte order.
 */
#include "convert/wav_writer.h"

#include <iterator>

namespace flash {
namespace {

using Bytes = std::vector<std::uint8_t>;

// Bytes 2..15 of every standard sub-format GUID of the extensible format
// (xxxxxxxx-0000-0010-8000-00AA00389B71, stored little-endian); the first
// two are the format code.
constexpr std::uint8_t kSubFormatTail[14] = {0x00, 0x00, 0x00, 0x00, 0x10,
                                             0x00, 0x80, 0x00, 0x00, 0xAA,
                                             0x00, 0x38, 0x9B, 0x71};

void Put16(Bytes& b, std::uint16_t v) {
  b.push_back(static_cast<std::uint8_t>(v));
  b.push_back(static_cast<std::uint8_t>(v >> 8));
}

void Put32(Bytes& b, std::uint32_t v) {
  for (int i = 0; i < 4; ++i) b.push_back(static_cast<std::uint8_t>(v >> (8 * i)));
}

void PutId(Bytes& b, std::string_view id) {
  for (std::size_t i = 0; i < 4; ++i) {
    // A short id is filled up with spaces and a long one cut, so the length field always starts at
    // byte 4.
    b.push_back(static_cast<std::uint8_t>(i < id.size() ? id[i] : ' '));
  }
}

}  // namespace

Bytes FormatChunk(const WavFormat& f) {
  // Bits are rounded up to whole bytes: 12-bit stereo gives 2 * ((12 + 7) / 8) = 4.
  const std::uint16_t align =
      f.block_align != 0
          ? f.block_align
          : static_cast<std::uint16_t>(f.channels * ((f.bits_per_sample + 7) / 8));
  Bytes b;
  Put16(b, f.tag);
  Put16(b, f.channels);
  Put32(b, f.sample_rate);
  Put32(b, f.sample_rate * align);  // bytes per second
  Put16(b, align);
  Put16(b, f.bits_per_sample);
  // The sub-format alone decides on the extra 24 bytes; the tag is written as given, so a caller
  // sets both.
  if (f.sub_format) {
    Put16(b, 22);                 // size of the extension
    Put16(b, f.bits_per_sample);  // valid bits per sample
    Put32(b, f.channels == 1 ? 0x4 : 0x3);  // speakers: centre, or left+right
    Put16(b, *f.sub_format);
    b.insert(b.end(), std::begin(kSubFormatTail), std::end(kSubFormatTail));
  }
  return b;
}

Bytes Chunk(std::string_view id, std::span<const std::uint8_t> body,
            std::optional<std::uint32_t> claimed) {
  Bytes b;
  b.reserve(8 + body.size() + 1);
  PutId(b, id);
  // A claimed length changes this field and nothing else. The pad byte is never counted in it.
  Put32(b, claimed.value_or(static_cast<std::uint32_t>(body.size())));
  b.insert(b.end(), body.begin(), body.end());
  if (body.size() % 2 == 1) b.push_back(0);
  return b;
}

Bytes RiffWave(std::initializer_list<std::span<const std::uint8_t>> chunks) {
  // Starts at 4 for "WAVE", which the RIFF length includes, unlike the 8 bytes before it.
  std::size_t body = 4;
  for (const auto& c : chunks) body += c.size();
  Bytes b;
  b.reserve(8 + body);
  PutId(b, "RIFF");
  Put32(b, static_cast<std::uint32_t>(body));
  PutId(b, "WAVE");
  for (const auto& c : chunks) b.insert(b.end(), c.begin(), c.end());
  return b;
}

Bytes MakeWav(const WavFormat& format, std::span<const std::uint8_t> data) {
  const Bytes fmt = Chunk("fmt ", FormatChunk(format));
  const Bytes samples = Chunk("data", data);
  return RiffWave({fmt, samples});
}

Bytes MakeWav(std::span<const std::uint8_t> samples, std::uint32_t rate) {
  WavFormat format;
  format.sample_rate = rate;
  return MakeWav(format, samples);
}

}  // namespace flash
