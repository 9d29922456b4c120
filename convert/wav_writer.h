// Writing WAV files: the one place in the project that lays out RIFF/WAVE
// headers, used by the decoder, the preparation of recordings, the sample
// tone and the tests' fixtures.
//
//   MakeWav(samples, 8000)                 plain 8-bit mono PCM, 44-byte header
//   RiffWave({Chunk("fmt ", FormatChunk({...})), Chunk("data", bytes)})
//                                          any structure, chunk by chunk
//
// A plain file is laid out as
//
//   offset 0   "RIFF" <u32: file length - 8> "WAVE"
//   offset 12  "fmt " <u32: 16> <format, 16 bytes>
//   offset 36  "data" <u32: data length>
//   offset 44  the data [one pad byte (0) when its length is odd]
//
// with every number little-endian.
#ifndef WZC_CONVERT_WAV_WRITER_H_
#define WZC_CONVERT_WAV_WRITER_H_

#include <cstdint>
#include <initializer_list>
#include <optional>
#include <span>
#include <string_view>
#include <vector>

namespace flash {

struct WavFormat {
  std::uint16_t tag = 0x0001;  // PCM; 0xFFFE for the extensible format
  std::uint16_t channels = 1;
  std::uint32_t sample_rate = 8000;
  std::uint16_t bits_per_sample = 8;
  // Bytes of one frame; 0 means channels times the bytes of one sample.
  std::uint16_t block_align = 0;
  // For the extensible format: the code of its standard sub-format GUID
  // (1 PCM, 3 IEEE float), written in a 40-byte body.
  std::optional<std::uint16_t> sub_format;
};

// The body of a format chunk: 16 bytes, or 40 with a sub-format.
std::vector<std::uint8_t> FormatChunk(const WavFormat& format);

// A chunk: its id (4 bytes), the body's length (or `claimed`), the body,
// and a pad byte (0) after a body of odd length.
std::vector<std::uint8_t> Chunk(
    std::string_view id, std::span<const std::uint8_t> body,
    std::optional<std::uint32_t> claimed = std::nullopt);

// "RIFF" <length> "WAVE" and the chunks, each as Chunk() made it.
std::vector<std::uint8_t> RiffWave(
    std::initializer_list<std::span<const std::uint8_t>> chunks);

// A plain file of `format` holding `data`: its header (44 bytes for a
// plain format chunk), the data and a pad byte when its length is odd.
std::vector<std::uint8_t> MakeWav(const WavFormat& format,
                                  std::span<const std::uint8_t> data);

// A plain 8-bit unsigned mono PCM file of `samples` at `rate` Hz.
std::vector<std::uint8_t> MakeWav(std::span<const std::uint8_t> samples,
                                  std::uint32_t rate);

}  // namespace flash

#endif  // WZC_CONVERT_WAV_WRITER_H_
