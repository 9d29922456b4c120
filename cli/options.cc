#include "cli/options.h"

#include <getopt.h>

#include <algorithm>
#include <cmath>
#include <string>
#include <vector>

#include "cli/standard_streams.h"
#include "cli/tables.h"
#include "convert/flash_image.h"
#include "convert/gadget.h"
#include "convert/text.h"
#include "prepare/limits.h"

namespace wav2flash {
namespace {

using flash::Grouped;
using flash::Quoted;

// A rate that is outside a limit, told so that it never reads as the limit
// itself: 3,999.999 Hz is "3,999.99 Hz", not "4,000 Hz".
std::string RateOutside(double hz, double limit) {
  double told = std::round(hz * 100) / 100;
  if (hz < limit && told >= limit) told = std::floor(hz * 100) / 100;
  if (hz > limit && told <= limit) told = std::ceil(hz * 100) / 100;
  return flash::DescribeRate(told);
}

// getopt_long's value of an option: its letter, or past the letters its
// place in OptionTable().
int ValueOf(const Option& option) {
  if (option.letter != 0) return option.letter;
  return 256 + static_cast<int>(&option - OptionTable().data());
}

const Option* OptionOf(int value) {
  for (const Option& option : OptionTable()) {
    if (ValueOf(option) == value) return &option;
  }
  return nullptr;
}

// The name of an option as the user would write it: "--rate", "-q".
std::string NameOf(int value) {
  if (const Option* option = OptionOf(value)) {
    return std::string("--") + option->name;
  }
  return std::string("-") + static_cast<char>(value);
}

// Its shortest name: "-q", "--strict".
std::string ShortName(const Option& option) {
  if (option.letter != 0) return std::string("-") + option.letter;
  return std::string("--") + option.name;
}

// The long options that `arg` ("--st") abbreviates, as "--start", in
// alphabetical order.
std::vector<std::string> LongOptionsBeginning(const std::string& arg) {
  std::vector<std::string> names;
  if (arg.size() <= 2) return names;
  for (const Option& option : OptionTable()) {
    const std::string name = std::string("--") + option.name;
    if (name.rfind(arg, 0) == 0) names.push_back(name);
  }
  std::sort(names.begin(), names.end());
  return names;
}

// "'a', 'b' or 'c'".
std::string OneOf(const std::vector<std::string>& words) {
  std::string text;
  for (std::size_t i = 0; i < words.size(); ++i) {
    if (i > 0) text += i + 1 < words.size() ? ", " : " or ";
    text += words[i];
  }
  return text;
}

// The commands that take `option` in this build, as "goes only with" names
// them: "'--fit', '--prepare' or '--verify'", "a conversion, '--fit' or
// '--verify'".
std::string GoesWith(const Option& option, bool with_prepare) {
  if (option.goes_with != nullptr) return option.goes_with;
  const CommandSet takes = TakenBy(option, with_prepare);
  // A command that another becomes with an option ("--verify -p") goes
  // without saying where that other is named.
  CommandSet turned_from_named = 0;
  for (const Option& turning : OptionTable()) {
    if ((takes & turning.turns) != 0) turned_from_named |= turning.into;
  }
  std::vector<std::string> names;
  for (const Command& c : CommandTable()) {
    if ((takes & c.id) == 0 || (turned_from_named & c.id) != 0) continue;
    names.push_back(c.id == kConvert ? "a conversion" : Quoted(FlagOf(c)));
  }
  return OneOf(names);
}

// "" when the options and files go together, else why not.
std::string Check(const Command& c, const Options& o,
                  const std::vector<const Option*>& given, bool with_prepare) {
  auto has = [&](const Option& option) {
    for (const Option* g : given) {
      if (g == &option) return true;
    }
    return false;
  };
  if (!InBuild(c, with_prepare)) return Quoted(FlagOf(c)) + kNotInBuild;
  // The options that the command does not take, in the order of the
  // table; then those that do not go together, the rate, the files.
  for (const Option& option : OptionTable()) {
    if (option.set == nullptr || !has(option) || (option.takes & c.id) != 0) {
      continue;
    }
    if ((option.refused_by & c.id) != 0) {
      return Quoted(ShortName(option)) + " does not go with " + Quoted(FlagOf(c)) +
             ": " + option.refused_because;
    }
    if ((option.takes_prepared & c.id) == 0) {
      return Quoted(ShortName(option)) + " goes only with " +
             GoesWith(option, with_prepare);
    }
    if (!with_prepare) {
      return Quoted(ShortName(option)) + " with " + Quoted(FlagOf(c)) +
             kNotInBuild;
    }
  }
  for (const Option& option : OptionTable()) {
    if (option.not_with == nullptr || !has(option)) continue;
    const Option* other = OptionNamed(option.not_with);
    if (other == nullptr || !has(*other)) continue;
    const std::string name = Quoted(std::string("--") + option.name);
    const std::string other_name = Quoted(std::string("--") + other->name);
    if (option.not_with_because != nullptr) {
      return name + " " + option.not_with_because + ": give " + name + " or " +
             other_name + ", not both";
    }
    return name + " and " + other_name + " do not go together";
  }
  if (Prepares(c, with_prepare)) {
    // The rates that the module prepares for (prepare/limits.h), then the
    // lowest that an option given takes.
    using prepare::kHighestRate;
    using prepare::kLowestRate;
    const double hz = o.GadgetOrDefault().hz;
    if (hz < kLowestRate || hz > kHighestRate) {
      return "the gadget's rate for " + Quoted(FlagOf(c)) + " must be " +
             Grouped(kLowestRate) + " to " + Grouped(kHighestRate) +
             " Hz, not " +
             RateOutside(hz, hz < kLowestRate ? kLowestRate : kHighestRate);
    }
    for (const Option& option : OptionTable()) {
      if (!has(option) || hz >= option.lowest_rate) continue;
      return Quoted(std::string("--") + option.name) + " needs a gadget rate of " +
             Grouped(static_cast<std::uint64_t>(option.lowest_rate)) +
             " Hz or more, not " + RateOutside(hz, option.lowest_rate) + ": " +
             option.lowest_rate_because;
    }
  }

  if (c.needs != nullptr) {
    for (const Option& option : OptionTable()) {
      if (option.name != std::string(c.needs) || has(option)) continue;
      return Quoted(FlagOf(c)) + " needs " +
             Quoted(ShortName(option) + " " + option.value) + ": " + c.needs_what;
    }
  }

  // A command whose OUTPUT is optional may leave it out: the image goes
  // beside the input; one whose last input is, leaves that out.
  const std::size_t wanted = c.files.size();
  const std::size_t least =
      c.output_optional || c.input_optional ? wanted - 1 : wanted;
  if (o.files.size() < least) return "missing file name";
  if (o.files.size() > wanted) return "too many file names";
  std::size_t standard_inputs = 0;
  for (std::size_t i = 0; i < o.files.size(); ++i) {
    if (c.files[i].output || o.files[i] != kStandardStream) continue;
    if (c.output_optional && o.files.size() < wanted) {
      return "give OUTPUT: an image of standard input has no name to go by";
    }
    ++standard_inputs;
  }
  if (standard_inputs > 1) return "standard input can be read only once";
  return "";
}

// Whether --help lists `option` in this build: when a command of the build
// takes it or it selects one, and -h and -V.
bool Listed(const Option& option, bool with_prepare) {
  if (option.action != CommandLine::Action::kRun) return true;
  const CommandSet takes = option.selects | TakenBy(option, with_prepare);
  for (const Command& c : CommandTable()) {
    if ((takes & c.id) != 0 && InBuild(c, with_prepare)) return true;
  }
  return false;
}

// A line or more of the options in --help: the names, then the text in a
// column of its own.
std::string HelpLines(const std::string& names, const std::string& text) {
  constexpr std::size_t kColumn = 19;
  std::string lines = "  " + names;
  lines += names.size() < kColumn ? std::string(kColumn - names.size(), ' ')
                                  : "\n" + std::string(kColumn + 2, ' ');
  for (char ch : text) {
    lines += ch;
    if (ch == '\n') lines += std::string(kColumn + 2, ' ');
  }
  return lines + "\n";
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
  cl.command = &CommandOf(kConvert);
  Options& o = cl.options;
  auto error = [&cl](const std::string& why) {
    cl.action = CommandLine::Action::kUsageError;
    cl.error = why;
    return cl;
  };
  std::vector<option> long_options;
  // '-' first: every file name comes back in its place among the options
  // (as the value 1), so that options may follow file names whatever
  // POSIXLY_CORRECT says, which would end the options at the first name;
  // ':' then, for a value that is missing.
  std::string letters = "-:";
  for (const Option& row : OptionTable()) {
    const int has_arg = row.value != nullptr ? required_argument : no_argument;
    long_options.push_back({row.name, has_arg, nullptr, ValueOf(row)});
    if (row.letter != 0) {
      letters += row.letter;
      if (row.value != nullptr) letters += ':';
    }
  }
  long_options.push_back({nullptr, 0, nullptr, 0});

  std::vector<const Option*> given;
  opterr = 0;  // the messages are ours
  optind = 1;
  for (;;) {
    const int c =
        getopt_long(argc, argv, letters.c_str(), long_options.data(), nullptr);
    if (c == -1) break;
    if (c == 1) {
#ifdef _WIN32
      // "/?" asks for the help, as of any Windows program, wherever --help
      // would: no file is named so there, '?' being no letter of a name.
      if (std::string(optarg) == "/?") {
        cl.action = CommandLine::Action::kHelp;
        return cl;
      }
#endif
      o.files.push_back(optarg);
      continue;
    }
    if (const Option* row = c != ':' && c != '?' ? OptionOf(c) : nullptr) {
      given.push_back(row);
      if (row->action != CommandLine::Action::kRun) {
        cl.action = row->action;
        return cl;
      }
      if (row->selects != 0) {
        const Command& chosen = CommandOf(static_cast<CommandId>(row->selects));
        // The command stays a conversion until one is given.
        if (cl.command->id != kConvert && &chosen != cl.command) {
          return error(Quoted(FlagOf(chosen)) + " and " +
                       Quoted(FlagOf(*cl.command)) + " do not go together");
        }
        cl.command = &chosen;
      } else if (std::string wrong = row->set(o, optarg != nullptr ? optarg : "");
                 !wrong.empty()) {
        return error(wrong);
      }
      continue;
    }
    if (c == ':') {
      // A value given to an option that takes none comes here too from
      // the BSD getopt_long of MinGW-w64 ("--info=yes").
      const std::string arg = argv[optind - 1];
      if (arg.rfind("--", 0) == 0 && arg.find('=') != std::string::npos) {
        return error(Quoted(NameOf(optopt)) + " takes no value");
      }
      return error(Quoted(NameOf(optopt)) + " needs a value");
    }
    // '?'
    const std::string arg = argv[optind - 1];
    if (optopt != 0 && arg.rfind("--", 0) != 0) {
      return error("unknown option " +
                   Quoted(std::string("-") + static_cast<char>(optopt)));
    }
    const std::string name = arg.substr(0, arg.find('='));
    if (optopt != 0 && name.size() < arg.size()) {
      return error(Quoted(NameOf(optopt)) + " takes no value");
    }
    // An abbreviation of more than one option: getopt_long tells it in its
    // own words (glibc's and MinGW-w64's differ), or not at all.
    std::vector<std::string> could_be = LongOptionsBeginning(name);
    if (could_be.size() > 1) {
      for (std::string& n : could_be) n = Quoted(n);
      return error("ambiguous option " + Quoted(name) + ": it could be " +
                   OneOf(could_be));
    }
    return error("unknown option " + Quoted(name));
  }
  // What follows "--".
  for (int i = optind; i < argc; ++i) o.files.push_back(argv[i]);
  // An option that makes the command another one (-p makes --verify check
  // a chip).
  for (const Option* row : given) {
    if ((row->turns & cl.command->id) != 0) cl.command = &CommandOf(row->into);
  }
  for (const Option* row : given) {
    const std::string name = std::string("--") + row->name;
    if (row->effect == Effect::kPreparedOnly &&
        std::find(o.prepared_only.begin(), o.prepared_only.end(), name) ==
            o.prepared_only.end()) {
      o.prepared_only.push_back(name);
    }
  }
  const std::string wrong = Check(*cl.command, o, given, with_prepare);
  if (!wrong.empty()) return error(wrong);
  return cl;
}

std::string HelpText(bool with_prepare) {
  const std::string header = Grouped(flash::kHeaderLength);
  std::string usage;
  for (const Command& c : CommandTable()) {
    if (!InBuild(c, with_prepare)) continue;
    usage += usage.empty() ? "usage: wav2flash " : "       wav2flash ";
    for (const Option* selecting : SelectingOptions(c)) {
      usage += selecting->set == nullptr ? std::string("--") + selecting->name
                                         : ShortName(*selecting);
      if (selecting->value != nullptr) usage += std::string(" ") + selecting->value;
      usage += " ";
    }
    // Its options each where it takes at most two (a pair that does not go
    // together counted as one), else "[options]"; the man page's SYNOPSIS
    // has them all.
    const std::vector<std::vector<const Option*>> groups =
        OptionGroups(c, with_prepare);
    if (groups.size() > 2) {
      usage += "[options] ";
    } else {
      for (const std::vector<const Option*>& group : groups) {
        for (std::size_t i = 0; i < group.size(); ++i) {
          usage += i == 0 ? "[" : " | ";
          usage += ShortName(*group[i]);
          if (group[i]->value != nullptr) usage += std::string(" ") + group[i]->value;
        }
        usage += "] ";
      }
    }
    usage += with_prepare || c.operands_unprepared == nullptr
                 ? c.operands
                 : c.operands_unprepared;
    usage += "\n";
  }
  std::vector<std::string> at_once;  // --help, --version
  for (const Option& option : OptionTable()) {
    if (option.action != CommandLine::Action::kRun) {
      at_once.push_back(std::string("--") + option.name);
    }
  }
  usage += "       wav2flash ";
  for (std::size_t i = 0; i < at_once.size(); ++i) {
    usage += (i > 0 ? " | " : "") + at_once[i];
  }
  usage += "\n";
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
      "options:\n";
  for (const Option& option : OptionTable()) {
    if (!Listed(option, with_prepare)) continue;
    std::string names = std::string("--") + option.name;
    if (option.letter != 0) names = std::string("-") + option.letter + ", " + names;
    if (option.value != nullptr) names += std::string(" ") + option.value;
    text += HelpLines(names, with_prepare || option.help_unprepared.empty()
                                 ? option.help
                                 : option.help_unprepared);
  }
  text += HelpLines("--", "end of options; '-' is standard input or output");
  return text;
}

}  // namespace wav2flash
