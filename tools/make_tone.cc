// make-tone: writes a WAV recording of a tone that fits a flash image whole:
// 8-bit unsigned mono PCM at 8,000 Hz, 21,846 samples (about 2.7 s) of a
// 440 Hz sine that fades in and out, with the plain 44-byte header.
//
//   make-tone OUTPUT.wav
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <numbers>
#include <string>

namespace {

void Put32(std::string& s, std::uint32_t v) {
  for (int i = 0; i < 4; ++i) s += static_cast<char>((v >> (8 * i)) & 0xFF);
}

void Put16(std::string& s, std::uint16_t v) {
  s += static_cast<char>(v & 0xFF);
  s += static_cast<char>(v >> 8);
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 2) {
    std::fprintf(stderr, "usage: make-tone OUTPUT.wav\n");
    return 2;
  }
  const std::uint32_t rate = 8000, samples = 21846;
  std::string wav = "RIFF";
  Put32(wav, 36 + samples);
  wav += "WAVEfmt ";
  Put32(wav, 16);
  Put16(wav, 1);     // PCM
  Put16(wav, 1);     // mono
  Put32(wav, rate);  // samples per second
  Put32(wav, rate);  // bytes per second
  Put16(wav, 1);     // bytes per frame
  Put16(wav, 8);     // bits per sample
  wav += "data";
  Put32(wav, samples);
  for (std::uint32_t i = 0; i < samples; ++i) {
    double t = static_cast<double>(i) / rate;
    double fade = std::fmin(1.0, std::fmin(i, samples - 1 - i) / 400.0);
    double s = 0.8 * fade * std::sin(2 * std::numbers::pi * 440.0 * t);
    wav += static_cast<char>(static_cast<std::uint8_t>(std::lround(128 + 127 * s)));
  }
  std::FILE* f = std::fopen(argv[1], "wb");
  if (f == nullptr || std::fwrite(wav.data(), 1, wav.size(), f) != wav.size() ||
      std::fclose(f) != 0) {
    std::fprintf(stderr, "make-tone: cannot write '%s': %s\n", argv[1],
                 std::strerror(errno));
    return 1;
  }
  return 0;
}
