// wav2flash: converts a WAV recording into a 4 MiB SPI flash image from the
// command line, tells what the image makes of a WAV file, and reads images
// back. Quiet on success but for warnings about the input; on failure it
// prints the reason and exits with status 1, and with status 2 when it is
// called the wrong way.
#include <cstdlib>
#include <exception>
#include <string>
#include <vector>

#include "cli/console.h"
#include "convert/decode.h"
#include "convert/flash_image.h"
#include "convert/input_file.h"
#include "convert/input_report.h"
#include "convert/output_file.h"
#include "convert/text.h"
#include "convert/wav_info.h"

namespace wav2flash {
namespace {

const char kUsage[] =
    "usage: wav2flash [-q | --strict] INPUT.wav OUTPUT.bin\n"
    "       wav2flash --info INPUT.wav\n"
    "       wav2flash --decode IMAGE.bin OUTPUT.wav [--rate HZ]\n"
    "       wav2flash --verify IMAGE.bin INPUT.wav\n"
    "       wav2flash --help | --version\n";

const char kHelp[] =
    "Converts a WAV recording into a flash image of 4,194,304 bytes for a\n"
    "serial (SPI) flash chip. Every 8-bit sample after the 44-byte header\n"
    "becomes a PWM period of 256 bits (as many one-bits as its value),\n"
    "stored six times; 21,846 samples fit, and missing ones are silence\n"
    "(value 128). An existing OUTPUT is replaced only once the new image is\n"
    "complete. A warning on standard error tells when the input is not what\n"
    "the image takes it for: not 8-bit mono PCM with its samples at byte 44,\n"
    "or longer than fits.\n"
    "\n"
    "options:\n"
    "  -q, --quiet  convert without warnings\n"
    "  --strict     treat every warning as an error: nothing is written\n"
    "  --info       show what the input holds and what the image makes of it\n"
    "  --decode     read an image back into an 8-bit mono WAV file, checking\n"
    "               every PWM period\n"
    "  --rate HZ    sample rate of the decoded WAV file (default 8000)\n"
    "  --verify     check that an image is exactly the image of an input\n"
    "  -h, --help   show this help and exit\n"
    "  --version    show the version and exit\n"
    "  --           end of options; a file name may then begin with '-'\n";

constexpr std::uint32_t kDefaultRate = 8000;

enum class Mode { kConvert, kInfo, kDecode, kVerify };

struct Options {
  Mode mode = Mode::kConvert;
  const char* mode_flag = nullptr;
  bool quiet = false;
  bool strict = false;
  const char* rate_text = nullptr;
  std::uint32_t rate = kDefaultRate;
  std::vector<std::string> files;
};

int UsageError(const std::string& why) {
  WriteStandardError("wav2flash: " + why + "\n" + kUsage);
  return 2;
}

int Fail(const std::string& why) {
  WriteStandardError("wav2flash: " + why + "\n");
  return 1;
}

std::string Quoted(const std::string& name) { return "'" + name + "'"; }

// Writes `text` to standard output and flushes it: 0, or 1 after saying why
// it could not be written (a full disk, a closed pipe, no standard output).
int Print(const std::string& text) {
  std::string why = WriteStandardOutput(text);
  if (why.empty()) return 0;
  return Fail("cannot write standard output: " + why);
}

// A rate in hertz: a whole number from 1 to 4,294,967,295.
bool ParseRate(const std::string& text, std::uint32_t* rate) {
  if (text.empty() || text.size() > 10 ||
      text.find_first_not_of("0123456789") != std::string::npos) {
    return false;
  }
  unsigned long long v = std::strtoull(text.c_str(), nullptr, 10);
  if (v == 0 || v > 0xFFFFFFFFull) return false;
  *rate = static_cast<std::uint32_t>(v);
  return true;
}

int Convert(const Options& o) {
  const std::string& input = o.files[0];
  if (o.quiet && !o.strict) {
    flash::ConvertWavToFlashImage(input, o.files[1]);
    return 0;
  }
  // The image is made from the same bytes that were inspected, and only
  // after the warnings have been weighed.
  flash::FileHead head = flash::ReadFileHead(input, flash::kInspectBytes);
  std::vector<std::string> warnings = flash::InputWarnings(
      flash::InspectWav(head.bytes, head.length), input);
  if (o.strict && !warnings.empty()) {
    for (const std::string& w : warnings) Fail(w);
    return 1;
  }
  if (!o.quiet) {
    for (const std::string& w : warnings) {
      WriteStandardError("wav2flash: warning: " + w + "\n");
    }
  }
  flash::WriteFlashImage(head.bytes, o.files[1]);
  return 0;
}

int Info(const Options& o) {
  flash::FileHead head = flash::ReadFileHead(o.files[0], flash::kInspectBytes);
  std::string report =
      flash::InputReport(flash::InspectWav(head.bytes, head.length), o.files[0]);
  return Print(report);
}

// Reads an image whole; "" when it has the right size, else why not.
std::string ReadImage(const std::string& path, std::vector<std::uint8_t>* image) {
  flash::FileHead head = flash::ReadFileHead(path, flash::kImageSize);
  if (head.length != flash::kImageSize) {
    return Quoted(path) + " has " +
           (head.length ? flash::Grouped(*head.length)
                        : "more than " + flash::Grouped(flash::kImageSize)) +
           " bytes, not the " + flash::Grouped(flash::kImageSize) +
           " of an image";
  }
  *image = std::move(head.bytes);
  return "";
}

std::string Sample(std::size_t offset) {
  return "sample " + flash::Grouped(offset / flash::kBytesPerSlot);
}

int Decode(const Options& o) {
  std::vector<std::uint8_t> image;
  std::string wrong = ReadImage(o.files[0], &image);
  if (!wrong.empty()) return Fail(wrong);
  flash::DecodedImage decoded = flash::DecodeImage(image);
  if (decoded.faulty_periods > 0) {
    return Fail(Quoted(o.files[0]) + " " + flash::DescribeFaults(decoded));
  }
  flash::OutputFile out(o.files[1]);
  out.Write(flash::MakeWav(decoded.samples, o.rate));
  out.Commit();
  return 0;
}

int Verify(const Options& o) {
  std::vector<std::uint8_t> image;
  std::string wrong = ReadImage(o.files[0], &image);
  if (!wrong.empty()) return Fail(wrong);
  std::vector<std::uint8_t> input(flash::kInputBytesUsed);
  input.resize(flash::ReadFileStart(o.files[1], input));
  flash::ImageDifference d = flash::CompareWithImageOf(image, input);
  const std::string names =
      Quoted(o.files[0]) + " is the image of " + Quoted(o.files[1]);
  if (d.differing_bytes == 0) {
    return Print(names + "\n");
  }
  return Fail(Quoted(o.files[0]) + " is not the image of " +
              Quoted(o.files[1]) + ": " + flash::Grouped(d.differing_bytes) +
              (d.differing_bytes == 1 ? " byte differs" : " bytes differ") +
              ", the first at byte " + flash::Offset(d.first) + ", " +
              Sample(d.first));
}

}  // namespace

int Wav2flashMain(int argc, char** argv) {
  Options o;
  bool options_done = false;
  for (int i = 1; i < argc; ++i) {
    std::string arg = argv[i];
    if (options_done || arg.size() < 2 || arg[0] != '-') {
      o.files.push_back(arg);
    } else if (arg == "--") {
      options_done = true;
    } else if (arg == "-h" || arg == "--help") {
      return Print(std::string(kUsage) + "\n" + kHelp);
    } else if (arg == "--version") {
      return Print(std::string("wav2flash ") + WZC_VERSION + "\n");
    } else if (arg == "-q" || arg == "--quiet") {
      o.quiet = true;
    } else if (arg == "--strict") {
      o.strict = true;
    } else if (arg == "--info" || arg == "--decode" || arg == "--verify") {
      if (o.mode_flag != nullptr && arg != o.mode_flag) {
        return UsageError(std::string("'") + argv[i] + "' and '" +
                          o.mode_flag + "' do not go together");
      }
      o.mode_flag = argv[i];
      o.mode = arg == "--info"     ? Mode::kInfo
               : arg == "--decode" ? Mode::kDecode
                                   : Mode::kVerify;
    } else if (arg == "--rate" || arg.rfind("--rate=", 0) == 0) {
      if (arg == "--rate") {
        if (i + 1 == argc) return UsageError("'--rate' needs a value");
        o.rate_text = argv[++i];
      } else {
        o.rate_text = argv[i] + 7;
      }
      if (!ParseRate(o.rate_text, &o.rate)) {
        return UsageError(std::string("invalid rate '") + o.rate_text +
                          "': give a whole number of hertz, 1 or more");
      }
    } else {
      return UsageError("unknown option '" + arg + "'");
    }
  }
  if (o.mode != Mode::kConvert && (o.quiet || o.strict)) {
    return UsageError(std::string(o.strict ? "'--strict'" : "'-q'") +
                      " goes only with a conversion");
  }
  if (o.mode != Mode::kDecode && o.rate_text != nullptr) {
    return UsageError("'--rate' goes only with '--decode'");
  }
  const std::size_t wanted = o.mode == Mode::kInfo ? 1 : 2;
  if (o.files.size() != wanted) {
    return UsageError(o.files.size() < wanted ? "missing file name"
                                              : "too many file names");
  }
  try {
    switch (o.mode) {
      case Mode::kConvert: return Convert(o);
      case Mode::kInfo: return Info(o);
      case Mode::kDecode: return Decode(o);
      case Mode::kVerify: return Verify(o);
    }
  } catch (const std::exception& e) {
    return Fail(e.what());
  }
  return 0;
}

}  // namespace wav2flash
