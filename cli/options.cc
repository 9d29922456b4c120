#include "cli/options.h"

#include <getopt.h>

#include <algorithm>
#include <cstdlib>
#include <cstring>

#include "cli/standard_streams.h"
#include "convert/chip_image.h"
#include "convert/flash_image.h"
#include "convert/text.h"

namespace wav2flash {
namespace {

using flash::Grouped;
using flash::Quoted;

// The gadget's rates that a recording is prepared for.
constexpr std::uint32_t kLowestPreparedRate = 100;
constexpr std::uint32_t kHighestPreparedRate = 192000;

// Values of the options that have no short letter.
enum LongOnly {
  kStrict = 256,
  kInfo,
  kDecode,
  kVerify,
  kFit,
  kPrepare,
  kRate,
  kClock,
  kNormalize,
  kStart,
  kPadTo,
};

const option kLongOptions[] = {
    {"quiet", no_argument, nullptr, 'q'},
    {"strict", no_argument, nullptr, kStrict},
    {"force", no_argument, nullptr, 'f'},
    {"info", no_argument, nullptr, kInfo},
    {"decode", no_argument, nullptr, kDecode},
    {"verify", no_argument, nullptr, kVerify},
    {"fit", no_argument, nullptr, kFit},
    {"prepare", no_argument, nullptr, kPrepare},
    {"rate", required_argument, nullptr, kRate},
    {"clock", required_argument, nullptr, kClock},
    {"normalize", no_argument, nullptr, kNormalize},
    {"start", required_argument, nullptr, kStart},
    {"pad-to", required_argument, nullptr, kPadTo},
    {"help", no_argument, nullptr, 'h'},
    {"version", no_argument, nullptr, 'V'},
    {nullptr, 0, nullptr, 0},
};

// The name of an option as the user would write it: "--rate", "-q".
std::string NameOf(int value) {
  for (const option* o = kLongOptions; o->name != nullptr; ++o) {
    if (o->val == value) return std::string("--") + o->name;
  }
  return std::string("-") + static_cast<char>(value);
}

// The long options that `arg` ("--st") abbreviates, as "--start", in
// alphabetical order.
std::vector<std::string> LongOptionsBeginning(const std::string& arg) {
  std::vector<std::string> names;
  if (arg.size() <= 2) return names;
  for (const option* o = kLongOptions; o->name != nullptr; ++o) {
    const std::string name = std::string("--") + o->name;
    if (name.rfind(arg, 0) == 0) names.push_back(name);
  }
  std::sort(names.begin(), names.end());
  return names;
}

bool AllDigits(const std::string& s) {
  return !s.empty() && s.find_first_not_of("0123456789") == std::string::npos;
}

// A whole number from `min` to `max`, in at most ten digits.
bool ParseWhole(const std::string& text, std::uint64_t min, std::uint64_t max,
                std::uint64_t* value) {
  if (!AllDigits(text) || text.size() > 10) return false;
  const unsigned long long v = std::strtoull(text.c_str(), nullptr, 10);
  if (v < min || v > max) return false;
  *value = v;
  return true;
}

// Seconds: digits with an optional decimal fraction, "90" or "1.5".
bool ParseSeconds(const std::string& text, double* seconds) {
  const std::size_t point = text.find('.');
  const std::string whole = text.substr(0, point);
  const std::string fraction =
      point == std::string::npos ? "" : text.substr(point + 1);
  if (whole.empty() && fraction.empty()) return false;
  if ((!whole.empty() && !AllDigits(whole)) ||
      (!fraction.empty() && !AllDigits(fraction)) || whole.size() > 9) {
    return false;
  }
  *seconds = std::strtod(text.c_str(), nullptr);
  return true;
}

// A chip size: bytes, or a count of K, M or G (KiB, MiB, GiB), which must
// be a size that an image can be padded to.
bool ParseChipSize(const std::string& text, std::uint64_t* size) {
  const std::size_t digits = text.find_first_not_of("0123456789");
  const std::string number = text.substr(0, digits);
  const std::string unit = digits == std::string::npos ? "" : text.substr(digits);
  std::uint64_t scale = 1;
  if (unit == "K" || unit == "k" || unit == "KiB") {
    scale = 1 << 10;
  } else if (unit == "M" || unit == "m" || unit == "MiB") {
    scale = 1 << 20;
  } else if (unit == "G" || unit == "g" || unit == "GiB") {
    scale = 1 << 30;
  } else if (!unit.empty()) {
    return false;
  }
  std::uint64_t n = 0;
  if (!ParseWhole(number, 1, 0xFFFFFFFFull, &n)) return false;
  *size = n * scale;
  return flash::IsChipSize(*size);
}

const char* ModeFlag(Mode mode) {
  switch (mode) {
    case Mode::kConvert: return "";
    case Mode::kFit: return "--fit";
    case Mode::kPrepare: return "--prepare";
    case Mode::kInfo: return "--info";
    case Mode::kDecode: return "--decode";
    case Mode::kVerify: return "--verify";
  }
  return "";
}

// "" when the options and files go together, else why not.
std::string Check(const Options& o, const std::vector<int>& given,
                  bool with_prepare) {
  auto has = [&](int value) {
    for (int g : given) {
      if (g == value) return true;
    }
    return false;
  };
  const bool converts = o.mode == Mode::kConvert || o.mode == Mode::kFit ||
                        o.mode == Mode::kPrepare;
  const bool prepares = o.mode == Mode::kFit || o.mode == Mode::kPrepare;
  if (prepares && !with_prepare) {
    return Quoted(ModeFlag(o.mode)) +
           " is not in this build of wav2flash: it needs libsndfile and "
           "libsoxr";
  }
  if (!converts && (o.quiet || o.strict)) {
    return std::string(o.strict ? "'--strict'" : "'-q'") +
           " goes only with a conversion";
  }
  if (!converts && o.mode != Mode::kDecode && has('f')) {
    return "'-f' goes only with a command that writes a file";
  }
  if (o.rate && o.clock) return "'--rate' and '--clock' do not go together";
  // --verify takes the options of --fit to compare with the image it makes
  // of a recording; --pad-to also with the plain image.
  const bool verifies = o.mode == Mode::kVerify;
  for (int flag : {int{kNormalize}, int{kStart}, int{kRate}, int{kClock}}) {
    if (verifies && !with_prepare && has(flag)) {
      return Quoted(NameOf(flag)) +
             " with '--verify' is not in this build of wav2flash: it needs "
             "libsndfile and libsoxr";
    }
  }
  for (int flag : {int{kNormalize}, int{kStart}}) {
    if (!prepares && !verifies && has(flag)) {
      return Quoted(NameOf(flag)) +
             (with_prepare ? " goes only with '--fit', '--prepare' or '--verify'"
                           : " goes only with '--fit' or '--prepare'");
    }
  }
  if (prepares || (verifies && with_prepare)) {
    // The resampler's work and memory grow with the ratio of the rates;
    // past these, no gadget plays anyway.
    const double hz = o.GadgetOrDefault().hz;
    if (hz < kLowestPreparedRate || hz > kHighestPreparedRate) {
      return "the gadget's rate for " + Quoted(ModeFlag(o.mode)) + " must be " +
             Grouped(kLowestPreparedRate) + " to " +
             Grouped(kHighestPreparedRate) + " Hz, not " +
             flash::DescribeRate(hz);
    }
  }
  if (o.pad_to && o.mode != Mode::kConvert && o.mode != Mode::kFit &&
      !verifies) {
    return "'--pad-to' goes only with a conversion, '--fit' or '--verify'";
  }

  // A conversion may leave out OUTPUT: the image goes beside the input.
  const bool output_optional = o.mode == Mode::kConvert || o.mode == Mode::kFit;
  const std::size_t wanted = o.mode == Mode::kInfo ? 1 : 2;
  const std::size_t least = output_optional ? 1 : wanted;
  if (o.files.size() < least) return "missing file name";
  if (o.files.size() > wanted) return "too many file names";
  if (output_optional && o.files.size() == 1 &&
      o.files[0] == kStandardStream) {
    return "give OUTPUT: an image of standard input has no name to go by";
  }
  if (o.mode == Mode::kVerify && o.files[0] == kStandardStream &&
      o.files[1] == kStandardStream) {
    return "standard input can be read only once";
  }
  return "";
}

}  // namespace

std::optional<flash::GadgetRate> Options::Gadget() const {
  if (clock) return flash::RateOfClock(*clock);
  if (rate) return flash::GadgetRate{static_cast<double>(*rate), std::nullopt};
  return std::nullopt;
}

flash::GadgetRate Options::GadgetOrDefault() const {
  return Gadget().value_or(flash::GadgetRate{});
}

CommandLine ParseCommandLine(int argc, char** argv, bool with_prepare) {
  CommandLine cl;
  Options& o = cl.options;
  auto error = [&cl](const std::string& why) {
    cl.action = CommandLine::Action::kUsageError;
    cl.error = why;
    return cl;
  };
  std::vector<int> given;
  opterr = 0;  // the messages are ours
  optind = 1;
  for (;;) {
    const int c = getopt_long(argc, argv, ":qfhV", kLongOptions, nullptr);
    if (c == -1) break;
    given.push_back(c);
    const std::string value = optarg != nullptr ? optarg : "";
    std::uint64_t n = 0;
    switch (c) {
      case 'h': cl.action = CommandLine::Action::kHelp; return cl;
      case 'V': cl.action = CommandLine::Action::kVersion; return cl;
      case 'q': o.quiet = true; break;
      case 'f': o.force = true; break;
      case kStrict: o.strict = true; break;
      case kNormalize: o.normalize = true; break;
      case kInfo:
      case kDecode:
      case kVerify:
      case kFit:
      case kPrepare: {
        const Mode mode = c == kInfo     ? Mode::kInfo
                          : c == kDecode ? Mode::kDecode
                          : c == kVerify ? Mode::kVerify
                          : c == kFit    ? Mode::kFit
                                         : Mode::kPrepare;
        // o.mode stays a conversion until a command is given.
        if (o.mode != Mode::kConvert && mode != o.mode) {
          return error(Quoted(ModeFlag(mode)) + " and " +
                       Quoted(ModeFlag(o.mode)) + " do not go together");
        }
        o.mode = mode;
        break;
      }
      case kRate:
        if (!ParseWhole(value, 1, 0xFFFFFFFFull, &n)) {
          return error("invalid rate " + Quoted(value) +
                       ": give a whole number of hertz, 1 or more");
        }
        o.rate = static_cast<std::uint32_t>(n);
        break;
      case kClock:
        if (!ParseWhole(value, flash::kBitsPerSample, 0xFFFFFFFFull, &n)) {
          return error("invalid clock " + Quoted(value) +
                       ": give a whole number of hertz, " +
                       Grouped(flash::kBitsPerSample) + " or more");
        }
        o.clock = n;
        break;
      case kStart:
        if (!ParseSeconds(value, &o.start_seconds)) {
          return error("invalid start " + Quoted(value) +
                       ": give a number of seconds, 0 or more");
        }
        break;
      case kPadTo: {
        std::uint64_t size = 0;
        if (!ParseChipSize(value, &size)) {
          return error("invalid size " + Quoted(value) +
                       " for '--pad-to': give a multiple of 4M (" +
                       Grouped(flash::kImageSize) + " bytes) up to " +
                       Grouped(flash::kLargestChip >> 30) + "G, such as 8M");
        }
        o.pad_to = size;
        break;
      }
      case ':': {
        // A value given to an option that takes none comes here too from
        // the BSD getopt_long of MinGW-w64 ("--info=yes").
        const std::string arg = argv[optind - 1];
        if (arg.rfind("--", 0) == 0 && arg.find('=') != std::string::npos) {
          return error(Quoted(NameOf(optopt)) + " takes no value");
        }
        return error(Quoted(NameOf(optopt)) + " needs a value");
      }
      default: {  // '?'
        const std::string arg = argv[optind - 1];
        if (optopt != 0 && arg.rfind("--", 0) != 0) {
          return error("unknown option " +
                       Quoted(std::string("-") + static_cast<char>(optopt)));
        }
        const std::string name = arg.substr(0, arg.find('='));
        if (optopt != 0 && name.size() < arg.size()) {
          return error(Quoted(NameOf(optopt)) + " takes no value");
        }
        // An abbreviation of more than one option: getopt_long tells it in
        // its own words (glibc's and MinGW-w64's differ), or not at all.
        const std::vector<std::string> could_be = LongOptionsBeginning(name);
        if (could_be.size() > 1) {
          std::string which = Quoted(could_be[0]);
          for (std::size_t i = 1; i < could_be.size(); ++i) {
            which += (i + 1 < could_be.size() ? ", " : " or ") +
                     Quoted(could_be[i]);
          }
          return error("ambiguous option " + Quoted(name) + ": it could be " +
                       which);
        }
        return error("unknown option " + Quoted(name));
      }
    }
  }
  for (int i = optind; i < argc; ++i) o.files.push_back(argv[i]);
  const std::string wrong = Check(o, given, with_prepare);
  if (!wrong.empty()) return error(wrong);
  return cl;
}

std::string HelpText(bool with_prepare) {
  const std::string header = Grouped(flash::kHeaderLength);
  std::string usage =
      "usage: wav2flash [options] INPUT.wav [OUTPUT.bin]\n";
  if (with_prepare) {
    usage +=
        "       wav2flash --fit [options] RECORDING [OUTPUT.bin]\n"
        "       wav2flash --prepare [options] RECORDING OUTPUT.wav\n";
  }
  usage +=
      "       wav2flash --info [--rate HZ | --clock HZ] INPUT.wav\n"
      "       wav2flash --decode [--rate HZ | --clock HZ] IMAGE.bin OUTPUT.wav\n";
  usage += with_prepare
               ? "       wav2flash --verify [options] IMAGE.bin RECORDING\n"
               : "       wav2flash --verify [--pad-to SIZE] IMAGE.bin INPUT.wav\n";
  usage += "       wav2flash --help | --version\n";
  std::string text =
      usage + "\n" +
      "Converts a WAV recording into a flash image of " +
      Grouped(flash::kImageSize) + " bytes for a\n"
      "serial (SPI) flash chip. Every 8-bit sample after the " + header +
      "-byte header\n"
      "becomes a PWM period of " + Grouped(flash::kBitsPerPeriod) +
      " bits (as many one-bits as its value),\n"
      "stored " + std::to_string(flash::kPeriodsPerSlot) + " times in a row; " +
      Grouped(flash::kSampleCount) + " samples fit, and missing ones are "
      "silence\n"
      "(value " + Grouped(flash::kFillValue) + "). Without OUTPUT the image "
      "goes beside the input, named\n"
      "with .bin. An existing OUTPUT is replaced only once the new image is\n"
      "complete, and without -f only when it is an earlier image (padded or\n"
      "not) or an empty file, never the input itself. A warning on standard\n"
      "error tells when the input is not what the image takes it for.\n";
  if (with_prepare) {
    text +=
        "\n"
        "--fit reads any recording that libsndfile reads (WAV of any encoding,\n"
        "FLAC, Ogg, MP3, AIFF, ...), mixes it to mono, resamples it to the\n"
        "gadget's rate, fades it in and out, reduces it to 8 bits with dither\n"
        "and writes its image; --prepare writes that as a plain 8-bit WAV file\n"
        "instead, which converts to the same image.\n";
  }
  text +=
      "\n"
      "options:\n"
      "  -q, --quiet        convert without warnings\n"
      "  --strict           treat every warning as an error: nothing is written\n"
      "  -f, --force        replace OUTPUT even if it is the input or not an image\n";
  if (with_prepare) {
    text +=
        "  --fit              prepare a recording and write its image\n"
        "  --prepare          prepare a recording and write it as a WAV file\n"
        "  --normalize        with --fit, --prepare, --verify: scale the peak to\n"
        "                     full scale\n"
        "  --start SECONDS    with --fit, --prepare, --verify: begin that far into "
        "it\n";
  }
  text +=
      "  --rate HZ          the gadget's sample rate (default " +
      std::to_string(flash::kDefaultGadgetRate) + "); with\n"
      "                     --decode the rate of the WAV file written\n"
      "  --clock HZ         the gadget's serial clock instead: rate = clock / " +
      std::to_string(flash::kBitsPerSample) + "\n"
      "  --pad-to SIZE      pad the image with silence to a larger chip: 8M, "
      "16M, ...\n"
      "                     (a multiple of 4M) or bytes; with --verify, the "
      "size the\n"
      "                     image was padded to\n"
      "  --info             show what the input holds and what the image makes "
      "of it\n"
      "  --decode           read an image back into an 8-bit mono WAV file,\n"
      "                     checking every PWM period\n";
  text += with_prepare
              ? "  --verify           check that an image is exactly the image "
                "of an input,\n"
                "                     or the --fit image of a recording with "
                "the options\n"
                "                     given: status 0 if it is, 1 if not, 2 if "
                "it cannot tell\n"
              : "  --verify           check that an image is exactly the image "
                "of an input:\n"
                "                     status 0 if it is, 1 if not, 2 if it "
                "cannot tell\n";
  text +=
      "  -h, --help         show this help and exit\n"
      "  -V, --version      show the version and exit\n"
      "  --                 end of options; '-' is standard input or output\n";
  return text;
}

}  // namespace wav2flash
