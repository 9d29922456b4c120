// wav2flash's command line in two tables, its commands and its options
// (the rows are in tables.cc). Everything that reads a command line or
// tells of one reads these rows: the parser and its checks and --help
// (options.cc), the running of a command (wav2flash.cc), the check of the
// man page against --help (data/options_test.sh), and the bash completion,
// which make-wav2flash-completion writes from them when the program is
// built (make_completion.cc).
//
// An option is added with a row of OptionTable(), the field of Options
// (options.h) that its `set` fills in, its use in the commands that take
// it, and its entry under OPTIONS in data/man/wav2flash.1.scd, which
// data/options_test.sh requires. A command is added with a bit of
// CommandId, a row of CommandTable(), its handler (commands.h), the row of
// OptionTable() that selects it, and its entry and line of SYNOPSIS in the
// man page.
#ifndef WZC_CLI_TABLES_H_
#define WZC_CLI_TABLES_H_

#include <span>
#include <string>
#include <vector>

#include "cli/options.h"

namespace wav2flash {

// The commands, each a bit of a set: an option names the commands that
// take it by or'ing them.
enum CommandId : unsigned {
  kConvert = 1u << 0,  // when no command is given
  kFit = 1u << 1,
  kPrepare = 1u << 2,
  kInfo = 1u << 3,
  kDecode = 1u << 4,
  kVerify = 1u << 5,
  kPlay = 1u << 6,
  kWriteChip = 1u << 7,
  kReadChip = 1u << 8,
  kVerifyChip = 1u << 9,  // --verify with -p: the chip against a file
};
using CommandSet = unsigned;

// The commands that prepare a recording as --fit does, and take the
// options of its preparation (--verify only where the build prepares
// recordings: it takes them as `takes_prepared`).
inline constexpr CommandSet kPreparesAsFit = kFit | kPrepare | kPlay;

// The commands that read or write a chip through wav2flash-chip.
inline constexpr CommandSet kChipCommands = kWriteChip | kReadChip | kVerifyChip;

// What a command has to do with preparing recordings, which needs
// libsndfile, libsoxr, libebur128 and SDL2, and which a build may lack
// (kHavePrepare).
enum class Preparing {
  kNo,
  kOnly,        // it prepares a recording: a build without that lacks it
  kWhereBuilt,  // it prepares one where the build can, else does without
};

// A file that a command takes, in the order of the command line.
struct Operand {
  // What the bash completion offers for it: the files with this extension
  // ("wav"), or "any" file.
  const char* kind;
  bool output = false;  // written, not read
};

struct Command {
  CommandId id;
  // What --help shows of it after "wav2flash" and the option that selects
  // it; `usage_unprepared` instead in a build that does not prepare
  // recordings, when it differs there.
  const char* usage;
  const char* usage_unprepared = nullptr;
  std::vector<Operand> files;
  // OUTPUT, the last file, may be left out: the image goes beside the input.
  bool output_optional = false;
  // The last file, an input, may be left out (--read-chip's RECORDING).
  bool input_optional = false;
  // The options that select it, where no one option does ("--verify -p");
  // else the option whose `selects` names it.
  const char* flag = nullptr;
  // The long name of an option that it cannot do without ("programmer"),
  // and what to give it: "'--write-chip' needs '-p PROGRAMMER': <needs_what>".
  const char* needs = nullptr;
  const char* needs_what = nullptr;
  Preparing preparing = Preparing::kNo;
  // Runs it on a checked command line and returns the exit status.
  int (*run)(const Options&) = nullptr;
  // The exit status when it fails with an exception (see commands.h).
  int error_status = 1;
};

struct Option {
  const char* name;  // its long name, without "--"
  char letter = 0;   // its short name, if it has one
  // The name of its value as --help shows it ("HZ"); none for an option
  // that takes no value.
  const char* value = nullptr;
  // Its text in --help, its lines broken with '\n'; `help_unprepared`
  // instead in a build that does not prepare recordings, when it differs
  // there. An option is listed only where some command of the build takes
  // it (or it selects a command of the build, or shows the help or the
  // version).
  std::string help;
  std::string help_unprepared = "";

  // What it does: one of selecting a command, showing the help or the
  // version at once, or setting its field of Options from its value (""
  // or, when the value is wrong, why: "invalid rate '0': ...").
  CommandSet selects = 0;
  CommandLine::Action action = CommandLine::Action::kRun;
  std::string (*set)(Options& o, const std::string& value) = nullptr;

  // The commands that take an option that sets a field, and those that
  // take it only in a build that prepares recordings (where the option
  // serves only the preparing); any other command refuses it with "'-q'
  // goes only with" and their list, or `goes_with` in its place.
  CommandSet takes = 0;
  CommandSet takes_prepared = 0;
  const char* goes_with = nullptr;
  // The long name of an option that it does not go together with.
  const char* not_with = nullptr;
  // Commands that refuse it for a reason of their own, and the reason:
  // "'--pad-to' does not go with '--write-chip': <refused_because>".
  CommandSet refused_by = 0;
  const char* refused_because = nullptr;
  // A command that it makes into another where both are given: -p makes
  // --verify check a chip (kVerify into kVerifyChip).
  CommandSet turns = 0;
  CommandId into = kConvert;
  // The words that the bash completion offers for its value.
  const char* completes = "";
};

// The commands in the order of the usage lines of --help.
std::span<const Command> CommandTable();
// The options in the order --help lists them.
std::span<const Option> OptionTable();

const Command& CommandOf(CommandId id);
// The option that selects `c`, as "--fit"; "" for the conversion.
std::string FlagOf(const Command& c);
// Whether `c` prepares recordings in a build with or without preparing.
bool Prepares(const Command& c, bool with_prepare);
// Whether `c` is in a build with or without preparing.
bool InBuild(const Command& c, bool with_prepare);

}  // namespace wav2flash

#endif  // WZC_CLI_TABLES_H_
