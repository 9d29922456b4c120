// Writes a few small WAV files into a folder as the fuzzers' first inputs,
// so that they start from real chunk structures rather than from nothing.
//
//   fuzz-seeds FOLDER
#include <cstdio>
#include <string>
#include <vector>

#include "convert/testing/wav.h"

using namespace flash::testing;

int main(int argc, char** argv) {
  if (argc != 2) {
    std::fprintf(stderr, "usage: fuzz-seeds FOLDER\n");
    return 2;
  }
  const Bytes list = Chunk("LIST", Text(std::string("INFOISFT\x04\0\0\0sox\0", 16)));
  const std::vector<std::pair<const char*, Bytes>> seeds = {
      {"plain", PlainWav(Ramp(64))},
      {"stereo16-list", Riff({Fmt(1, 2, 44100, 16), list, Data(Ramp(64))})},
      {"extensible", Riff({ExtensibleFmt(1, 1, 8000, 8), Data(Ramp(33))})},
      {"float-fact",
       Riff({ExtensibleFmt(3, 2, 48000, 32), Chunk("fact", Ramp(4)),
             Data(Ramp(32))})},
      {"data-first", Riff({Data(Ramp(9)), Fmt(1, 1, 8000, 8)})},
      {"unknown-length", Riff({Fmt(1, 1, 8000, 8), Data(Ramp(16), 0xFFFFFFFF)})},
  };
  for (const auto& [name, bytes] : seeds) {
    std::string path = std::string(argv[1]) + "/" + name + ".wav";
    std::FILE* f = std::fopen(path.c_str(), "wb");
    if (f == nullptr ||
        std::fwrite(bytes.data(), 1, bytes.size(), f) != bytes.size() ||
        std::fclose(f) != 0) {
      std::fprintf(stderr, "fuzz-seeds: cannot write '%s'\n", path.c_str());
      return 1;
    }
  }
  return 0;
}
