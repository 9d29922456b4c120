// make-tone: writes a WAV recording of a tone that fits a flash image whole:
// 8-bit unsigned mono PCM at 8,000 Hz, as many samples as the image holds
// (about 2.7 s) of a 440 Hz sine that fades in and out, with the plain
// 44-byte header.
//
//   make-tone OUTPUT.wav
#include <algorithm>
#include <cerrno>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <numbers>
#include <vector>

#include "convert/flash_image.h"
#include "convert/wav_writer.h"

int main(int argc, char** argv) {
  if (argc != 2) {
    std::fprintf(stderr, "usage: make-tone OUTPUT.wav\n");
    return 2;
  }
  const std::uint32_t rate = 8000;
  const std::size_t samples = flash::kSampleCount;
  std::vector<std::uint8_t> tone(samples);
  for (std::size_t i = 0; i < samples; ++i) {
    double t = static_cast<double>(i) / rate;
    double fade = std::fmin(1.0, static_cast<double>(std::min(i, samples - 1 - i)) / 400.0);
    double s = 0.8 * fade * std::sin(2 * std::numbers::pi * 440.0 * t);
    tone[i] = static_cast<std::uint8_t>(std::lround(128 + 127 * s));
  }
  const std::vector<std::uint8_t> wav = flash::MakeWav(tone, rate);
  std::FILE* f = std::fopen(argv[1], "wb");
  if (f == nullptr || std::fwrite(wav.data(), 1, wav.size(), f) != wav.size() ||
      std::fclose(f) != 0) {
    std::fprintf(stderr, "make-tone: cannot write '%s': %s\n", argv[1],
                 std::strerror(errno));
    return 1;
  }
  return 0;
}
