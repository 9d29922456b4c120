// wav2flash: converts a WAV recording into a 4 MiB SPI flash image from the
// command line. Quiet on success; on failure it prints the reason and exits
// with status 1, and with status 2 when it is called the wrong way.
#include <cstdio>
#include <exception>
#include <string>
#include <vector>

#include "convert/flash_image.h"

namespace {

const char kUsage[] =
    "usage: wav2flash INPUT.wav OUTPUT.bin\n"
    "       wav2flash --help | --version\n";

const char kHelp[] =
    "Converts a WAV recording into a flash image of 4,194,304 bytes for a\n"
    "serial (SPI) flash chip. Every 8-bit sample after the 44-byte header\n"
    "becomes a PWM period of 256 bits (as many one-bits as its value),\n"
    "stored six times; 21,846 samples fit, and missing ones are silence\n"
    "(value 128). An existing OUTPUT is replaced only once the new image is\n"
    "complete.\n"
    "\n"
    "options:\n"
    "  -h, --help   show this help and exit\n"
    "  --version    show the version and exit\n"
    "  --           end of options; a file name may then begin with '-'\n";

int UsageError(const std::string& why) {
  std::fprintf(stderr, "wav2flash: %s\n%s", why.c_str(), kUsage);
  return 2;
}

}  // namespace

int main(int argc, char** argv) {
  std::vector<std::string> files;
  bool options_done = false;
  for (int i = 1; i < argc; ++i) {
    std::string arg = argv[i];
    if (options_done || arg.size() < 2 || arg[0] != '-') {
      files.push_back(arg);
    } else if (arg == "--") {
      options_done = true;
    } else if (arg == "-h" || arg == "--help") {
      std::printf("%s\n%s", kUsage, kHelp);
      return 0;
    } else if (arg == "--version") {
      std::printf("wav2flash %s\n", WZC_VERSION);
      return 0;
    } else {
      return UsageError("unknown option '" + arg + "'");
    }
  }
  if (files.size() != 2) {
    return UsageError(files.size() < 2 ? "missing file name"
                                       : "too many file names");
  }
  try {
    flash::ConvertWavToFlashImage(files[0], files[1]);
  } catch (const std::exception& e) {
    std::fprintf(stderr, "wav2flash: %s\n", e.what());
    return 1;
  }
  return 0;
}
