// make-wav2flash-completion: writes the bash completion of wav2flash, run
// by the build (data/CMakeLists.txt):
//   make-wav2flash-completion TEMPLATE OUTPUT
// OUTPUT is TEMPLATE (data/completion/wav2flash.in) with its line
// "@TABLES@" replaced by the shell definitions that the rest of it reads,
// made from wav2flash's tables (tables.h): every option, in the order of
// --help; the options that select a command; the words offered as the value
// of each option that takes one; the files that each command takes. All
// the options and commands of a build that prepares recordings are there,
// whether this build prepares them or not.
//   make-wav2flash-completion --synopsis
// prints the lines of SYNOPSIS that the man page must have, in scdoc, made
// from the same tables: each command with every option that it takes
// (data/options_test.sh compares them with the page).
//
// It is linked with the program's own code, so that the rows of the tables
// are the program's; their handlers are never run here. It first checks
// the rows against each other, and a row that breaks a rule fails the
// build with the reason.
#include <algorithm>
#include <cstdio>
#include <fstream>
#include <iostream>
#include <set>
#include <string>
#include <vector>

#include "cli/console.h"
#include "cli/tables.h"

namespace wav2flash {

// The program's code writes through these, which the entry provides; this
// one has no use for them.
std::string WriteStandardOutput(const std::string& text) {
  std::fwrite(text.data(), 1, text.size(), stdout);
  return "";
}

void WriteStandardError(const std::string& text) {
  std::fwrite(text.data(), 1, text.size(), stderr);
}

namespace {

// `start` and the words, broken into lines of at most 76 characters
// between them; each line after the first begins with two spaces.
std::string Wrapped(const std::string& start,
                    const std::vector<std::string>& words) {
  std::string text, line = start;
  for (std::size_t i = 0; i < words.size(); ++i) {
    if (i > 0 && line.size() + 1 + words[i].size() > 76) {
      text += line + "\n";
      line = "  " + words[i];
    } else {
      line += (i > 0 ? " " : "") + words[i];
    }
  }
  return text + line;
}

// "" when the rows go together, else what is wrong with the first that
// does not.
std::string CheckTables() {
  std::set<std::string> names;
  std::set<char> letters;
  CommandSet commands = 0, selected = 0, turned = 0;
  for (const Command& c : CommandTable()) {
    if ((commands & c.id) != 0) return "two rows of one command";
    commands |= c.id;
    if (c.run == nullptr) return "a command without a handler";
    if (c.files.empty() || (c.output_optional && !c.files.back().output)) {
      return "a command whose OUTPUT may be left out, or without files";
    }
  }
  for (const Option& option : OptionTable()) {
    const std::string name = std::string("--") + option.name;
    if (!names.insert(option.name).second) return "two options " + name;
    if (option.letter != 0 && !letters.insert(option.letter).second) {
      return "two options -" + std::string(1, option.letter);
    }
    const int does = (option.selects != 0) + (option.set != nullptr) +
                     (option.action != CommandLine::Action::kRun);
    if (does != 1) {
      return name + " must do one thing: select a command, set a field, or "
                    "show the help or the version";
    }
    if (option.selects != 0) {
      if ((commands & option.selects) == 0 || (selected & option.selects) != 0) {
        return name + " selects a command that has no row, or one that "
                      "another option selects";
      }
      selected |= option.selects;
    }
    if (option.set != nullptr && (option.takes | option.takes_prepared) == 0) {
      return name + " is taken by no command";
    }
    if (option.turns != 0) {
      if ((commands & option.turns) == 0 || (commands & option.into) == 0 ||
          (option.takes & option.into) == 0) {
        return name + " turns a command that has no row, or into one that has "
                      "none or does not take it";
      }
      turned |= option.into;
    }
    for (const Command& c : CommandTable()) {
      if ((option.takes_prepared & c.id) != 0 &&
          c.preparing != Preparing::kWhereBuilt) {
        return name + ": its takes_prepared names " +
               (c.id == kConvert ? "the conversion" : FlagOf(c)) +
               ", whose preparing is not kWhereBuilt";
      }
    }
    if (option.not_with != nullptr && OptionNamed(option.not_with) == nullptr) {
      return name + " does not go with --" + option.not_with +
             ", which is no option";
    }
    if ((option.not_with_because != nullptr && option.not_with == nullptr) ||
        (option.lowest_rate > 0) != (option.lowest_rate_because != nullptr)) {
      return name + " gives a reason without its rule, or a rule without its "
                    "reason";
    }
    // What --verify and --play make of it comes from its effect.
    for (const Command& c : CommandTable()) {
      if ((TakenBy(option, true) & c.id) == 0) continue;
      if (Prepares(c, true) && option.effect == Effect::kUnsaid) {
        return name + " is taken by " + FlagOf(c) +
               ", which prepares recordings, and its row does not say its "
               "effect";
      }
      if (option.effect == Effect::kPreparedOnly && !Prepares(c, true)) {
        return name + " changes only what preparing makes, but " +
               (c.id == kConvert ? "the conversion" : FlagOf(c)) +
               " takes it, which prepares nothing";
      }
    }
  }
  if ((commands & kConvert) == 0 || (selected | turned | kConvert) != commands) {
    return "every command but the conversion needs the option that selects it, "
           "or one that turns another into it";
  }
  return "";
}

// A line of the man page's SYNOPSIS in scdoc: "*wav2flash* *--decode* [*-f*]
// [*--rate* _HZ_ | *--clock* _HZ_] _IMAGE.bin_ _OUTPUT.wav_".
std::string SynopsisLine(const Command& c) {
  // An option in bold, its value in italics: "*-p* _PROGRAMMER_".
  const auto shown = [](const Option& option) {
    std::string text = option.letter != 0 && option.set != nullptr
                           ? std::string("*-") + option.letter + "*"
                           : std::string("*--") + option.name + "*";
    if (option.value != nullptr) text += std::string(" _") + option.value + "_";
    return text;
  };
  std::string line = "*wav2flash*";
  for (const Option* selecting : SelectingOptions(c)) line += " " + shown(*selecting);
  for (const std::vector<const Option*>& group : OptionGroups(c, true)) {
    for (std::size_t i = 0; i < group.size(); ++i) {
      line += (i == 0 ? " [" : " | ") + shown(*group[i]);
    }
    line += "]";
  }
  // The files in italics, within their brackets: "[_OUTPUT.bin_]".
  std::string operands = c.operands;
  std::size_t at = 0;
  while (at < operands.size()) {
    const std::size_t end = std::min(operands.find(' ', at), operands.size());
    std::string word = operands.substr(at, end - at);
    if (word != "|") {
      const std::size_t first = word.find_first_not_of('[');
      const std::size_t last = word.find_last_not_of(']') + 1;
      word = word.substr(0, first) + "_" + word.substr(first, last - first) +
             "_" + word.substr(last);
    }
    line += " " + word;
    at = end + 1;
  }
  return line;
}

std::string Synopsis() {
  std::string text;
  for (const Command& c : CommandTable()) text += SynopsisLine(c) + "\n";
  std::string at_once;  // --help, --version
  for (const Option& option : OptionTable()) {
    if (option.action == CommandLine::Action::kRun) continue;
    at_once += std::string(at_once.empty() ? "" : " |") + " *--" + option.name + "*";
  }
  return text + "*wav2flash*" + at_once + "\n";
}

std::string Tables() {
  // An option's short and long name stay on one line.
  std::vector<std::string> options, uses;
  for (const Option& option : OptionTable()) {
    std::string names = std::string("--") + option.name;
    if (option.letter != 0) names = std::string("-") + option.letter + " " + names;
    options.push_back(names);
  }
  for (const Command& c : CommandTable()) {
    // One reached by two options ("--verify -p") is told by the second.
    if (c.id != kConvert && c.flag == nullptr) uses.push_back(FlagOf(c));
  }
  std::string text =
      "# Every option, in the order wav2flash --help lists them.\n" +
      Wrapped("_wav2flash_options='", options) + "'\n\n" +
      "# The options that choose what wav2flash does instead of a "
      "conversion.\n" +
      Wrapped("_wav2flash_uses='", uses) + "'\n\n";

  text +=
      "# Prints the words offered as the value of option $1, if any; fails "
      "when $1\n"
      "# takes no value.\n"
      "_wav2flash_values() {\n"
      "  case $1 in\n";
  for (const Option& option : OptionTable()) {
    if (option.value == nullptr) continue;
    std::string names = std::string("--") + option.name;
    if (option.letter != 0) names = std::string("-") + option.letter + "|" + names;
    text += "    " + names + ") echo" +
            (*option.completes != '\0' ? std::string(" ") + option.completes
                                       : "") +
            " ;;\n";
  }
  text +=
      "    *) return 1 ;;\n"
      "  esac\n"
      "}\n\n";

  text +=
      "# Prints the use that use $1 becomes with the options given, $2 (\" -p\n"
      "# --rate\"): \"--verify -p\" for --verify with -p.\n"
      "_wav2flash_turned() {\n"
      "  case $1 in\n";
  for (const Option& option : OptionTable()) {
    for (const Command& c : CommandTable()) {
      if ((option.turns & c.id) == 0) continue;
      std::string given = "\" $2 \" == *\" --" + std::string(option.name) + " \"*";
      if (option.letter != 0) {
        given = "\" $2 \" == *\" -" + std::string(1, option.letter) + " \"* || " + given;
      }
      text += "    " + FlagOf(c) + ") [[ " + given + " ]] && { echo \"" +
              FlagOf(CommandOf(option.into)) + "\"; return; } ;;\n";
    }
  }
  text +=
      "  esac\n"
      "  echo \"$1\"\n"
      "}\n\n";

  text +=
      "# Prints the extensions of the files that use $1 (empty: a "
      "conversion)\n"
      "# takes, in their order on the command line; \"any\" is a recording "
      "of any\n"
      "# format, so any file.\n"
      "_wav2flash_files() {\n"
      "  case $1 in\n";
  std::string conversion;
  for (const Command& c : CommandTable()) {
    std::string kinds;
    for (const Operand& file : c.files) kinds += std::string(" ") + file.kind;
    if (c.id == kConvert) {
      conversion = kinds;
    } else {
      text += "    \"" + FlagOf(c) + "\") echo" + kinds + " ;;\n";
    }
  }
  text += "    *) echo" + conversion + " ;;\n" +
          "  esac\n"
          "}";
  return text;
}

}  // namespace
}  // namespace wav2flash

int main(int argc, char** argv) {
  const bool synopsis = argc == 2 && std::string(argv[1]) == "--synopsis";
  if (argc != 3 && !synopsis) {
    std::cerr << "usage: make-wav2flash-completion TEMPLATE OUTPUT\n"
                 "       make-wav2flash-completion --synopsis\n";
    return 2;
  }
  if (const std::string wrong = wav2flash::CheckTables(); !wrong.empty()) {
    std::cerr << "make-wav2flash-completion: cli/tables.cc: " << wrong << "\n";
    return 1;
  }
  if (synopsis) {
    std::cout << wav2flash::Synopsis();
    return std::cout.flush() ? 0 : 1;
  }
  std::ifstream in(argv[1]);
  if (!in) {
    std::cerr << "make-wav2flash-completion: cannot read " << argv[1] << "\n";
    return 1;
  }
  std::string text, line;
  bool placed = false;
  while (std::getline(in, line)) {
    if (line == "@TABLES@") {
      line = wav2flash::Tables();
      placed = true;
    }
    text += line + "\n";
  }
  if (!placed) {
    std::cerr << "make-wav2flash-completion: no line @TABLES@ in " << argv[1]
              << "\n";
    return 1;
  }
  std::ofstream out(argv[2], std::ios::binary);
  out << text;
  out.close();
  if (!out) {
    std::cerr << "make-wav2flash-completion: cannot write " << argv[2] << "\n";
    return 1;
  }
  return 0;
}
