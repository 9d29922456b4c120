// Builds small WAV files for tests, chunk by chunk, so that each test shows
// the structure it is about:
//
//   Riff({Fmt(kFormatPcm, 1, 8000, 8), Chunk("LIST", Text("INFO")),
//         Data(Ramp(100))})
//
// Lengths are written as the parts really are unless a test claims another.
#ifndef WZC_CONVERT_WAV_TESTING_H_
#define WZC_CONVERT_WAV_TESTING_H_

#include <cstdint>
#include <initializer_list>
#include <optional>
#include <string>
#include <vector>

namespace flash::testing {

using Bytes = std::vector<std::uint8_t>;

inline void Put16(Bytes& b, std::uint16_t v) {
  b.push_back(static_cast<std::uint8_t>(v));
  b.push_back(static_cast<std::uint8_t>(v >> 8));
}

inline void Put32(Bytes& b, std::uint32_t v) {
  for (int i = 0; i < 4; ++i) b.push_back(static_cast<std::uint8_t>(v >> (8 * i)));
}

inline Bytes Text(const std::string& s) { return Bytes(s.begin(), s.end()); }

// A chunk: id, body length (or `claimed`), body, and a pad byte after an
// odd-length body.
inline Bytes Chunk(const std::string& id, const Bytes& body,
                   std::optional<std::uint32_t> claimed = std::nullopt) {
  Bytes b = Text(id.substr(0, 4));
  Put32(b, claimed.value_or(static_cast<std::uint32_t>(body.size())));
  b.insert(b.end(), body.begin(), body.end());
  if (body.size() % 2 == 1) b.push_back(0);
  return b;
}

// A 16-byte format chunk; block_align 0 means channels * bytes per sample.
inline Bytes Fmt(std::uint16_t tag, std::uint16_t channels, std::uint32_t rate,
                 std::uint16_t bits, std::uint16_t block_align = 0) {
  if (block_align == 0) {
    block_align = static_cast<std::uint16_t>(channels * ((bits + 7) / 8));
  }
  Bytes body;
  Put16(body, tag);
  Put16(body, channels);
  Put32(body, rate);
  Put32(body, rate * block_align);
  Put16(body, block_align);
  Put16(body, bits);
  return Chunk("fmt ", body);
}

// A 40-byte format chunk of the extensible format with the standard
// sub-format of code `sub_format` (1 PCM, 3 IEEE float).
inline Bytes ExtensibleFmt(std::uint16_t sub_format, std::uint16_t channels,
                           std::uint32_t rate, std::uint16_t bits) {
  Bytes chunk = Fmt(0xFFFE, channels, rate, bits);
  Bytes body(chunk.begin() + 8, chunk.end());
  Put16(body, 22);    // size of the extension
  Put16(body, bits);  // valid bits per sample
  Put32(body, channels == 1 ? 0x4 : 0x3);  // speaker positions
  Put16(body, sub_format);
  for (std::uint8_t b : {0x00, 0x00, 0x00, 0x00, 0x10, 0x00, 0x80, 0x00, 0x00,
                         0xAA, 0x00, 0x38, 0x9B, 0x71}) {
    body.push_back(b);
  }
  return Chunk("fmt ", body);
}

inline Bytes Data(const Bytes& samples,
                  std::optional<std::uint32_t> claimed = std::nullopt) {
  return Chunk("data", samples, claimed);
}

// "RIFF" <length> "WAVE" and the chunks.
inline Bytes Riff(std::initializer_list<Bytes> chunks) {
  Bytes body = Text("WAVE");
  for (const Bytes& c : chunks) body.insert(body.end(), c.begin(), c.end());
  Bytes b = Text("RIFF");
  Put32(b, static_cast<std::uint32_t>(body.size()));
  b.insert(b.end(), body.begin(), body.end());
  return b;
}

// `n` sample bytes 0, 1, 2, ... 255, 0, 1, ...
inline Bytes Ramp(std::size_t n) {
  Bytes b(n);
  for (std::size_t i = 0; i < n; ++i) b[i] = static_cast<std::uint8_t>(i);
  return b;
}

// A plain 8-bit mono PCM file at 8,000 Hz: the 44-byte header and samples.
inline Bytes PlainWav(const Bytes& samples) {
  return Riff({Fmt(1, 1, 8000, 8), Data(samples)});
}

}  // namespace flash::testing

#endif  // WZC_CONVERT_WAV_TESTING_H_
