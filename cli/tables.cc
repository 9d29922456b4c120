// The rows of wav2flash's commands and options; tables.h tells what reads
// them and what else a new row needs.
#include "cli/tables.h"

#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <string>

#include "cli/commands.h"
#include "convert/chip_image.h"
#include "convert/flash_image.h"
#include "convert/gadget.h"
#include "convert/text.h"
#include "prepare/limits.h"

namespace wav2flash {
namespace {

using flash::Grouped;
using flash::Quoted;

// An empty string is not a number here, so a caller that allows an empty part, as ParseSeconds
// does on one side of the point, has to test for it first. Signs, spaces and "0x" fail as well,
// which strtoull and strtod would let through.
bool AllDigits(const std::string& s) {
  return !s.empty() && s.find_first_not_of("0123456789") == std::string::npos;
}

// A whole number from `min` to `max`, in at most ten digits.
bool ParseWhole(const std::string& text, std::uint64_t min, std::uint64_t max,
                std::uint64_t* value) {
  // Ten digits are enough for 4,294,967,295, the largest `max` passed here, and far too few to
  // overflow the 64 bits of strtoull, so its range error needs no check. Leading zeros count
  // towards the ten: "0000000008" is 8, and one more zero in front is refused.
  if (!AllDigits(text) || text.size() > 10) return false;
  const unsigned long long v = std::strtoull(text.c_str(), nullptr, 10);
  // Both refusals come before the assignment, so `*value` keeps what it held when the result is
  // false.
  if (v < min || v > max) return false;
  *value = v;
  return true;
}

// Seconds: digits with an optional decimal fraction, "90" or "1.5".
bool ParseSeconds(const std::string& text, double* seconds) {
  // Split at the first point: "1.5" gives "1" and "5", and "90" leaves the whole text in `whole`,
  // since substr takes npos as "to the end". A second point stays in the fraction, so "1.2.3"
  // fails there as "2.3".
  const std::size_t point = text.find('.');
  const std::string whole = text.substr(0, point);
  // Without a point the fraction must be set to "" by hand: npos + 1 wraps round to 0, and
  // substr(0) would hand over the whole text as the fraction.
  const std::string fraction =
      point == std::string::npos ? "" : text.substr(point + 1);
  // One side of the point may be empty, so ".5" and "5." are numbers; "" and "." have no digit at
  // all and are not.
  if (whole.empty() && fraction.empty()) return false;
  // This check leaves strtod only plain digits and one point. What strtod would also read, such as
  // "-1", "1e3", "inf" or "nan", is refused here, so the result is never negative and always
  // finite. The whole part is held to nine digits, below 1,000,000,000 seconds; the fraction may
  // have any length.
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
  // The text is cut where the digits stop: "8M" gives 8 and "M", "8388608" gives the number and no
  // unit. "M" alone leaves an empty number, which ParseWhole refuses below.
  const std::size_t digits = text.find_first_not_of("0123456789");
  const std::string number = text.substr(0, digits);
  // With digits alone `digits` is npos, and substr would throw std::out_of_range for a start past
  // the end.
  const std::string unit = digits == std::string::npos ? "" : text.substr(digits);
  // Stays 1 for a plain count of bytes. The unit must match as a whole, so "MB" or " M" is refused
  // rather than read as M.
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
  // The number is below 2^32 and the scale at most 2^30, so the product stays below 2^62 and
  // cannot overflow: "8M" is 8 * 1,048,576 = 8,388,608. Starting at 1 refuses a size of 0.
  if (!ParseWhole(number, 1, 0xFFFFFFFFull, &n)) return false;
  *size = n * scale;
  // By now `*size` is written even if the answer is false, unlike in ParseWhole and ParseSeconds.
  // A caller must not use it, nor pass a field of Options directly, without looking at the result.
  return flash::IsChipSize(*size);
}

// As in the other setters here, the field is assigned only after the value has passed, so a
// refused value leaves Options as it was. The upper bound given to ParseWhole is what makes the
// cast to 32 bits lossless.
std::string SetRate(Options& o, const std::string& value) {
  std::uint64_t n = 0;
  if (!ParseWhole(value, 1, 0xFFFFFFFFull, &n)) {
    return "invalid rate " + Quoted(value) +
           ": give a whole number of hertz, 1 or more";
  }
  o.rate = static_cast<std::uint32_t>(n);
  return "";
}

// The rate is the clock divided by kBitsPerSample, so a clock below that number would come to less
// than one sample a second; hence the lower bound. The clocks offered for completion show the
// division: 12,288,000 / 8,000 = 1,536.
std::string SetClock(Options& o, const std::string& value) {
  std::uint64_t n = 0;
  if (!ParseWhole(value, flash::kBitsPerSample, 0xFFFFFFFFull, &n)) {
    return "invalid clock " + Quoted(value) +
           ": give a whole number of hertz, " +
           Grouped(flash::kBitsPerSample) + " or more";
  }
  o.clock = n;
  return "";
}

// The field itself is handed to ParseSeconds, which writes it only on success, so a wrong value
// does not disturb it. No sign gets through the parser, which keeps the "0 or more" of the
// message.
std::string SetStart(Options& o, const std::string& value) {
  if (!ParseSeconds(value, &o.start_seconds)) {
    return "invalid start " + Quoted(value) +
           ": give a number of seconds, 0 or more";
  }
  return "";
}

// The size goes through a local because ParseChipSize may write it and still refuse it, as for
// "3M" if that is no chip size; `pad_to` must not receive such a value. The shift by 30 in the
// message turns bytes into whole GiB.
std::string SetPadTo(Options& o, const std::string& value) {
  std::uint64_t size = 0;
  if (!ParseChipSize(value, &size)) {
    return "invalid size " + Quoted(value) +
           " for '--pad-to': give a multiple of 4M (" +
           Grouped(flash::kImageSize) + " bytes) up to " +
           Grouped(flash::kLargestChip >> 30) + "G, such as 8M";
  }
  o.pad_to = size;
  return "";
}

// Only the form is checked: there must be a name before any ':'. Whether flashrom knows the name
// is not looked at here, and the text is kept whole, parameters included. The test for empty has
// to come first, before the first character is compared.
std::string SetProgrammer(Options& o, const std::string& value) {
  if (value.empty() || value[0] == ':') {
    return "invalid programmer " + Quoted(value) +
           " for '-p': give flashrom's name of it, and its parameters after ':' "
           "where it takes any, such as ch341a_spi or linux_spi:dev=/dev/spidev0.0";
  }
  o.programmer = value;
  return "";
}

// Any name but an empty one is taken as it stands, without a lookup of flashrom's chips.
std::string SetChip(Options& o, const std::string& value) {
  if (value.empty()) return "invalid chip '' for '--chip': give its name as flashrom has it";
  o.chip = value;
  return "";
}

// Only an empty name is refused at this point; nothing here looks at the file system, so whether
// the file already exists is not known yet.
std::string SetBackup(Options& o, const std::string& value) {
  if (value.empty()) return "invalid file name '' for '--backup'";
  o.backup = value;
  return "";
}

// The `set` of an option that only switches its field on.
template <bool Options::*field>
std::string SetFlag(Options& o, const std::string&) {
  // The field is a template argument, so each flag gets a plain function that fits the `set`
  // pointer of a row, which a capturing lambda would not. The value is ignored, and giving the
  // flag twice changes nothing.
  o.*field = true;
  return "";
}

}  // namespace

// The rows are built once, at the first call, and live until the program ends, so spans,
// references and pointers to them stay valid. A row's fields must be named in the order in which
// Command declares them; one left out takes its default there. kVerifyChip needs `flag` because no
// option's `selects` names it: it is reached through the `turns` and `into` of --programmer.
std::span<const Command> CommandTable() {
  static const Command kCommands[] = {
      {.id = kConvert,
       .operands = "INPUT.wav [OUTPUT.bin]",
       .files = {{"wav"}, {"bin", true}},
       .output_optional = true,
       .run = Convert},
      {.id = kFit,
       .operands = "RECORDING [OUTPUT.bin]",
       .files = {{"any"}, {"bin", true}},
       .output_optional = true,
       .preparing = Preparing::kOnly,
       .run = Fit},
      {.id = kPrepare,
       .operands = "RECORDING OUTPUT.wav",
       .files = {{"any"}, {"wav", true}},
       .preparing = Preparing::kOnly,
       .run = Prepare},
      {.id = kInfo,
       .operands = "INPUT.wav",
       .files = {{"wav"}},
       .run = Info},
      {.id = kDecode,
       .operands = "IMAGE.bin OUTPUT.wav",
       .files = {{"bin"}, {"wav", true}},
       .run = Decode},
      // The plain image of a WAV file, or the --fit image of any recording.
      {.id = kVerify,
       .operands = "IMAGE.bin RECORDING",
       .operands_unprepared = "IMAGE.bin INPUT.wav",
       .files = {{"bin"}, {"any"}},
       .preparing = Preparing::kWhereBuilt,
       .run = Verify,
       // Files that it cannot read leave it unable to tell.
       .error_status = 2},
      // An image as the gadget plays it, or any recording prepared for it.
      {.id = kPlay,
       .operands = "IMAGE.bin | RECORDING",
       .files = {{"any"}},
       .preparing = Preparing::kOnly,
       .run = Play},
      // A chip read and written through wav2flash-chip (chip_commands.cc).
      {.id = kWriteChip,
       .operands = "IMAGE.bin | RECORDING",
       .operands_unprepared = "IMAGE.bin | INPUT.wav",
       .files = {{"any"}},
       .needs = "programmer",
       .needs_what = "the chip's programmer, as flashrom's -p names it, such as "
                     "-p ch341a_spi",
       .preparing = Preparing::kWhereBuilt,
       .run = WriteToChip},
      {.id = kReadChip,
       .operands = "OUTPUT.bin [RECORDING]",
       .operands_unprepared = "OUTPUT.bin [INPUT.wav]",
       .files = {{"bin", true}, {"any"}},
       .input_optional = true,
       .needs = "programmer",
       .needs_what = "the chip's programmer, as flashrom's -p names it, such as "
                     "-p ch341a_spi",
       .preparing = Preparing::kWhereBuilt,
       .run = ReadFromChip},
      // The chip checked against an image file or a recording, as --verify
      // checks an image file.
      {.id = kVerifyChip,
       .operands = "IMAGE.bin | RECORDING",
       .operands_unprepared = "IMAGE.bin | INPUT.wav",
       .files = {{"any"}},
       .flag = "--verify -p",
       .needs = "programmer",
       .preparing = Preparing::kWhereBuilt,
       .run = VerifyChip,
       .error_status = 2},
  };
  return kCommands;
}

// Each row does one of three things: `selects` a command, `set`s a field or starts an `action`;
// the functions below tell them apart by which of these is filled in. Every call returns the same
// static rows, so an option can be recognized by its address, as OptionGroups does. An option
// serving only the preparing lists --verify and the chip commands under `takes_prepared`, so that
// a build without preparing refuses it there.
std::span<const Option> OptionTable() {
  static const Option kOptions[] = {
      {.name = "quiet",
       .letter = 'q',
       .help = "convert without warnings",
       .set = SetFlag<&Options::quiet>,
       .takes = kConvert | kFit | kPrepare | kChipCommands,
       .effect = Effect::kAnyImage},
      {.name = "strict",
       .help = "treat every warning as an error: nothing is written",
       .set = SetFlag<&Options::strict>,
       .takes = kConvert | kFit | kPrepare | kWriteChip,
       .effect = Effect::kAnyImage},
      {.name = "force",
       .letter = 'f',
       .help = "replace OUTPUT even if it is the input or not an image;\n"
               "with --write-chip, write over a chip that holds other data",
       .set = SetFlag<&Options::force>,
       .takes = kConvert | kFit | kPrepare | kDecode | kWriteChip | kReadChip,
       .goes_with = "a command that writes a file",
       .effect = Effect::kAnyImage},
      {.name = "fit",
       .help = "prepare a recording and write its image",
       .selects = kFit},
      {.name = "prepare",
       .help = "prepare a recording and write it as a WAV file",
       .selects = kPrepare},
      {.name = "normalize",
       .help = "with --fit, --prepare, --verify, --play: scale the\n"
               "peak to full scale (one loud click limits it: for\n"
               "speech try --voice)",
       .set = SetFlag<&Options::normalize>,
       .takes = kPreparesAsFit,
       .takes_prepared = kVerify | kChipCommands,
       .effect = Effect::kPreparedOnly},
      {.name = "voice",
       .help = "with --fit, --prepare, --verify, --play: prepare\n"
               "speech for a small speaker: trimmed, loud, no clipping",
       .set = SetFlag<&Options::voice>,
       .takes = kPreparesAsFit,
       .takes_prepared = kVerify | kChipCommands,
       .effect = Effect::kPreparedOnly,
       .not_with = "normalize",
       .not_with_because = "sets the level itself",
       .lowest_rate = prepare::kVoiceMinRate,
       .lowest_rate_because = "loudness cannot be measured below it, and "
                              "speech is not intelligible there"},
      {.name = "start",
       .value = "SECONDS",
       .help = "with --fit, --prepare, --verify, --play: begin that\n"
               "far into it",
       .set = SetStart,
       .takes = kPreparesAsFit,
       .takes_prepared = kVerify | kChipCommands,
       .effect = Effect::kPreparedOnly},
      {.name = "rate",
       .value = "HZ",
       .help = "the gadget's sample rate (default " +
               std::to_string(flash::kDefaultGadgetRate) +
               "); with\n"
               "--decode the rate of the WAV file written",
       .set = SetRate,
       // --verify takes it for the --fit image that it compares with.
       .takes = kConvert | kPreparesAsFit | kInfo | kDecode,
       .takes_prepared = kVerify | kChipCommands,
       .effect = Effect::kAnyImage,
       .not_with = "clock",
       .completes = "8000 11025 16000 22050 44100"},
      {.name = "clock",
       .value = "HZ",
       .help = "the gadget's serial clock instead: rate = clock / " +
               std::to_string(flash::kBitsPerSample),
       .set = SetClock,
       .takes = kConvert | kPreparesAsFit | kInfo | kDecode,
       .takes_prepared = kVerify | kChipCommands,
       .effect = Effect::kAnyImage,
       // Those of 8,000, 11,025 and 16,000 samples a second.
       .completes = "12288000 16934400 24576000"},
      {.name = "pad-to",
       .value = "SIZE",
       .help = "pad the image with silence to a larger chip: 8M, 16M, ...\n"
               "(a multiple of 4M) or bytes; with --verify, the size the\n"
               "image was padded to",
       .set = SetPadTo,
       .takes = kConvert | kFit | kVerify,
       .effect = Effect::kAnyImage,
       .refused_by = kChipCommands,
       .refused_because = "the chip's size decides how far the image is padded",
       .completes = "4M 8M 16M 32M 64M 128M"},
      {.name = "info",
       .help = "show what the input holds and what the image makes of it",
       .selects = kInfo},
      {.name = "decode",
       .help = "read an image back into an 8-bit mono WAV file,\n"
               "checking every PWM period",
       .selects = kDecode},
      {.name = "verify",
       .help = "check that an image is exactly the image of an input,\n"
               "or the --fit image of a recording with the options\n"
               "given: status 0 if it is, 1 if not, 2 if it cannot tell",
       .help_unprepared =
           "check that an image is exactly the image of an input:\n"
           "status 0 if it is, 1 if not, 2 if it cannot tell",
       .selects = kVerify},
      {.name = "play",
       .help = "play an image as the gadget plays it, or a recording\n"
               "prepared as --fit prepares it, on the sound device",
       .selects = kPlay},
      {.name = "write-chip",
       .help = "write an image, or a recording prepared as --fit\n"
               "prepares it, to a chip through a programmer (-p), over\n"
               "an erased chip or an earlier image (else with -f, which\n"
               "saves what the chip held first), and check it",
       .help_unprepared =
           "write an image, or the image of a WAV file, to a chip\n"
           "through a programmer (-p), over an erased chip or an\n"
           "earlier image (else with -f, which saves what the chip\n"
           "held first), and check it",
       .selects = kWriteChip},
      {.name = "read-chip",
       .help = "read a chip whole into OUTPUT and tell what it holds:\n"
               "with RECORDING, whether it is its image",
       .selects = kReadChip},
      {.name = "programmer",
       .letter = 'p',
       .value = "PROGRAMMER",
       .help = "the chip's programmer as flashrom's -p names it:\n"
               "ch341a_spi, serprog:dev=/dev/ttyUSB0:115200,\n"
               "linux_spi:dev=/dev/spidev0.0, ft2232_spi:type=232H, ...;\n"
               "with --verify, check the chip instead of IMAGE.bin",
       .set = SetProgrammer,
       .takes = kChipCommands,
       .goes_with = "'--write-chip', '--read-chip' or '--verify'",
       .effect = Effect::kAnyImage,
       .turns = kVerify,
       .into = kVerifyChip,
       .completes = "ch341a_spi ft2232_spi linux_spi serprog"},
      {.name = "chip",
       .value = "NAME",
       .help = "the chip's name as flashrom has it, where several of\n"
               "flashrom's chips match the one found",
       .set = SetChip,
       .takes = kChipCommands,
       .effect = Effect::kAnyImage},
      {.name = "backup",
       .value = "FILE",
       .help = "with --write-chip, save what the chip held in this new\n"
               "file first (without it, -f over a chip that holds other\n"
               "data saves it in a new file named by the chip and the\n"
               "time)",
       .set = SetBackup,
       .takes = kWriteChip,
       .effect = Effect::kAnyImage},
      {.name = "help",
       .letter = 'h',
       .help = "show this help and exit",
       .action = CommandLine::Action::kHelp},
      {.name = "version",
       .letter = 'V',
       .help = "show the version and exit",
       .action = CommandLine::Action::kVersion},
  };
  return kOptions;
}

// `id` must be a single command. A set of several bits, such as kChipCommands, equals no row's id
// and ends in the abort.
const Command& CommandOf(CommandId id) {
  for (const Command& c : CommandTable()) {
    if (c.id == id) return c;
  }
  std::abort();  // every CommandId has its row
}

// `flag` goes first, as for kVerifyChip, which the search would not find. The conversion has
// neither a flag nor an option selecting it and falls through to "". Rows that select nothing hold
// 0, which is no command's id, so they cannot match.
std::string FlagOf(const Command& c) {
  if (c.flag != nullptr) return c.flag;
  for (const Option& option : OptionTable()) {
    if (option.selects == c.id) return std::string("--") + option.name;
  }
  return "";
}

// Traced for kVerifyChip: the first loop finds nothing; the second meets --programmer, which turns
// kVerify into it, and adds --verify; the needed option comes last, giving {--verify, -p}. For
// kWriteChip the first loop adds --write-chip, the second nothing, and -p follows.
std::vector<const Option*> SelectingOptions(const Command& c) {
  std::vector<const Option*> options;
  for (const Option& option : OptionTable()) {
    if (option.selects == c.id) options.push_back(&option);
  }
  // A command that an option turns another into: the other's, then that.
  for (const Option& turning : OptionTable()) {
    // The test of `turns` is not redundant: `into` defaults to kConvert, so for the conversion
    // every row that turns nothing would pass the second test, and the inner loop would then
    // collect all options whose `selects` is 0.
    if (turning.turns == 0 || turning.into != c.id) continue;
    for (const Option& option : OptionTable()) {
      if (option.selects == turning.turns) options.push_back(&option);
    }
    // Where the turning option is also the one that the command needs, it is left to the last
    // step; otherwise -p would be listed twice for kVerifyChip. The std::string makes this a
    // comparison of text, not of pointers.
    if (c.needs == nullptr || c.needs != std::string(turning.name)) {
      options.push_back(&turning);
    }
  }
  // `needs` must be the long name of a row: for any other text OptionNamed gives nullptr, which
  // would go into the list as it is.
  if (c.needs != nullptr) options.push_back(OptionNamed(c.needs));
  return options;
}

// A kOnly command counts as preparing even where the build cannot: for --fit without preparing
// this is true while InBuild is false. Ask InBuild as well when it matters whether the command is
// there.
bool Prepares(const Command& c, bool with_prepare) {
  return c.preparing == Preparing::kOnly ||
         (c.preparing == Preparing::kWhereBuilt && with_prepare);
}

// Only kOnly commands depend on the build. A kWhereBuilt one such as --verify is in both, and does
// without the preparing where it is lacking.
bool InBuild(const Command& c, bool with_prepare) {
  return c.preparing != Preparing::kOnly || with_prepare;
}

// --normalize gives --fit, --prepare and --play, and with preparing also --verify and the chip
// commands. The set is not narrowed to commands in the build: without preparing it still holds
// those first three, which InBuild rules out.
CommandSet TakenBy(const Option& option, bool with_prepare) {
  return option.takes | (with_prepare ? option.takes_prepared : 0);
}

// The match is exact and on the long name alone; a short letter such as "p" finds nothing. The
// pointer is to a row of the static table, so it may be kept.
const Option* OptionNamed(const std::string& name) {
  for (const Option& option : OptionTable()) {
    if (option.name == name) return &option;
  }
  return nullptr;
}

// One pass in table order, in which an option opens a group and draws its excluded partners into
// it; `placed` keeps a partner from opening a second group later. For the conversion this gives
// {-q}, {--strict}, {-f}, {--rate, --clock}, {--pad-to}.
std::vector<std::vector<const Option*>> OptionGroups(const Command& c,
                                                     bool with_prepare) {
  std::vector<std::vector<const Option*>> groups;
  std::vector<const Option*> placed;
  // The option that the command needs stands outside the groups.
  auto open = [&](const Option& option) {
    // A null `set` leaves out the options that select a command or show the help or version. The
    // lambda holds `placed` by reference, so each call sees what was placed up to then, and it
    // compares addresses, which works because both loops walk the same static rows.
    return option.set != nullptr && (TakenBy(option, with_prepare) & c.id) != 0 &&
           (c.needs == nullptr || c.needs != std::string(option.name)) &&
           std::find(placed.begin(), placed.end(), &option) == placed.end();
  };
  for (const Option& option : OptionTable()) {
    if (!open(option)) continue;
    // Marked before the search for partners, so that no later step can place this option again.
    placed.push_back(&option);
    std::vector<const Option*> group = {&option};
    // With the other one of a pair that does not go together, whichever of
    // the two rows names the other.
    for (const Option& other : OptionTable()) {
      // Both directions are needed because only one row of a pair names the other. --normalize
      // comes first in the table but only --voice has `not_with`, so the second half joins them;
      // --rate names --clock, so the first half does. Only partners of the option that opened the
      // group are gathered, not partners of those partners.
      if ((option.not_with != nullptr && option.not_with == std::string(other.name)) ||
          (other.not_with != nullptr && other.not_with == std::string(option.name))) {
        // A partner that this command does not take, or that already stands in a group, is left
        // out, so a group may hold one option although its row names another.
        if (open(other)) {
          placed.push_back(&other);
          group.push_back(&other);
        }
      }
    }
    groups.push_back(std::move(group));
  }
  return groups;
}

}  // namespace wav2flash
