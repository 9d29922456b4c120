// Builds small WAV files for tests, chunk by chunk, so that each test shows
// the structure it is about:
//
//   Riff({Fmt(kFormatPcm, 1, 8000, 8), Chunk("LIST", Text("INFO")),
//         Data(Ramp(100))})
//
// Lengths are written as the parts really are unless a test claims another.
// The bytes are laid out by the project's WAV writer.
#ifndef WZC_CONVERT_TESTING_WAV_H_
#define WZC_CONVERT_TESTING_WAV_H_

#include <cstdint>
#include <initializer_list>
#include <optional>
#include <string>
#include <vector>

#include "convert/wav_writer.h"

namespace flash::testing {

using Bytes = std::vector<std::uint8_t>;

inline Bytes Text(const std::string& s) { return Bytes(s.begin(), s.end()); }

// A chunk: id, body length (or `claimed`), body, and a pad byte after an
// odd-length body.
inline Bytes Chunk(const std::string& id, const Bytes& body,
                   std::optional<std::uint32_t> claimed = std::nullopt) {
  return flash::Chunk(id, body, claimed);
}

// The fields of a format chunk; block_align 0 means channels * bytes per
// sample.
inline WavFormat Format(std::uint16_t tag, std::uint16_t channels,
                        std::uint32_t rate, std::uint16_t bits,
                        std::uint16_t block_align = 0,
                        std::optional<std::uint16_t> sub_format = std::nullopt) {
  WavFormat f;
  f.tag = tag;
  f.channels = channels;
  f.sample_rate = rate;
  f.bits_per_sample = bits;
  f.block_align = block_align;
  f.sub_format = sub_format;
  return f;
}

// A 16-byte format chunk; block_align 0 means channels * bytes per sample.
inline Bytes Fmt(std::uint16_t tag, std::uint16_t channels, std::uint32_t rate,
                 std::uint16_t bits, std::uint16_t block_align = 0) {
  return Chunk("fmt ", FormatChunk(Format(tag, channels, rate, bits, block_align)));
}

// A 40-byte format chunk of the extensible format with the standard
// sub-format of code `sub_format` (1 PCM, 3 IEEE float).
inline Bytes ExtensibleFmt(std::uint16_t sub_format, std::uint16_t channels,
                           std::uint32_t rate, std::uint16_t bits) {
  return Chunk("fmt ", FormatChunk(Format(0xFFFE, channels, rate, bits, 0, sub_format)));
}

inline Bytes Data(const Bytes& samples,
                  std::optional<std::uint32_t> claimed = std::nullopt) {
  return Chunk("data", samples, claimed);
}

// "RIFF" <length> "WAVE" and the chunks.
inline Bytes Riff(std::initializer_list<Bytes> chunks) {
  Bytes body;
  for (const Bytes& c : chunks) body.insert(body.end(), c.begin(), c.end());
  return RiffWave({body});
}

// `n` sample bytes 0, 1, 2, ... 255, 0, 1, ...
inline Bytes Ramp(std::size_t n) {
  Bytes b(n);
  for (std::size_t i = 0; i < n; ++i) b[i] = static_cast<std::uint8_t>(i);
  return b;
}

// A plain 8-bit mono PCM file at 8,000 Hz: the 44-byte header and samples.
inline Bytes PlainWav(const Bytes& samples) { return MakeWav(samples, 8000); }

}  // namespace flash::testing

#endif  // WZC_CONVERT_TESTING_WAV_H_
