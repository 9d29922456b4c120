// wav2flash's command line, read with getopt_long by the tables of its
// commands and options (tables.h): what to do, its options and its file
// names, or the one-line reason why it is wrong.
#ifndef WZC_CLI_OPTIONS_H_
#define WZC_CLI_OPTIONS_H_

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "convert/gadget.h"

namespace wav2flash {

struct Command;

// What the options ask for, as the commands read them.
struct Options {
  bool quiet = false;
  bool strict = false;
  bool force = false;
  bool normalize = false;
  bool voice = false;                  // --voice
  std::optional<std::uint32_t> rate;   // --rate HZ
  std::optional<std::uint64_t> clock;  // --clock HZ
  double start_seconds = 0;            // --start SECONDS
  std::optional<std::uint64_t> pad_to;  // --pad-to SIZE, in bytes
  std::string programmer;              // -p PROGRAMMER, flashrom's syntax
  std::string chip;                    // --chip NAME, as flashrom names it
  std::optional<std::string> backup;   // --backup FILE
  std::vector<std::string> files;
  // The options given that change only what preparing makes of a
  // recording (of Effect::kPreparedOnly in their rows), as "--voice", once
  // each: with any, --verify compares with the prepared image alone, and
  // --play refuses them for an image.
  std::vector<std::string> prepared_only;

  // The gadget's rate as given by --rate or --clock; nullopt when neither.
  std::optional<flash::GadgetRate> Gadget() const;
  // The same, or the usual rate when neither is given.
  flash::GadgetRate GadgetOrDefault() const;
};

struct CommandLine {
  enum class Action { kRun, kHelp, kVersion, kUsageError };
  Action action = Action::kRun;
  const Command* command = nullptr;  // with kRun: the row of CommandTable()
  Options options;
  std::string error;  // with kUsageError: why, one line without newline
};

// Reads the arguments (argv[1] on). `with_prepare` tells whether this build
// has --fit and --prepare. Options may come before, between and after the
// file names; "--" ends them; "-" is a file name (standard input or output).
CommandLine ParseCommandLine(int argc, char** argv, bool with_prepare);

// The text of --help: the usage lines, what the program does, its options.
std::string HelpText(bool with_prepare);

}  // namespace wav2flash

#endif  // WZC_CLI_OPTIONS_H_
