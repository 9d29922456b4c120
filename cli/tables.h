// wav2flash's command line in two tables, its commands and its options
// (the rows are in tables.cc). Everything that reads a command line or
// tells of one reads these rows: the parser and its checks and --help
// (options.cc), the running of a command (wav2flash.cc), what --verify and
// --play make of the options of preparing (Options::prepared_only), the
// check of the man page against --help and the tables
// (data/options_test.sh), the bash completion, which
// make-wav2flash-completion writes from them when the program is built
// (make_completion.cc), and the tests' tables of cases over the rows
// (testing/rows.h).
//
// An option is added with a row of OptionTable(), the field of Options
// (options.h) that its `set` fills in, its use in the commands that take
// it, and its entry under OPTIONS and its place in the lines of SYNOPSIS
// in data/man/wav2flash.1.scd, which data/options_test.sh requires. A
// command is added with a bit of CommandId, a row of CommandTable(), its
// handler (commands.h), the row of OptionTable() that selects it, and its
// entry and line of SYNOPSIS in the man page.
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
// (kHavePrepare): there such a command or option is refused as
// "'--fit'" + kNotInBuild.
enum class Preparing {
  kNo,
  kOnly,        // it prepares a recording: a build without that lacks it
  kWhereBuilt,  // it prepares one where the build can, else does without
};
inline constexpr char kNotInBuild[] =
    " is not in this build of wav2flash: it needs libsndfile, libsoxr, "
    "libebur128 and SDL2";

// What an option that a command preparing recordings takes has to do with
// the preparing. Every row that such a command takes says which
// (make-wav2flash-completion fails the build on one that does not).
enum class Effect {
  kUnsaid,
  // It means the same to an image, to a WAV file converted as it is and to
  // a recording prepared: -q, --strict, -f, --pad-to, and the gadget's rate
  // (--rate, --clock), which a prepared recording is resampled to and an
  // image plays at.
  kAnyImage,
  // It changes what preparing makes of a recording, and nothing else has
  // it (--normalize, --voice, --start): given it, --verify compares with
  // the prepared image alone, and --play refuses it for an image.
  kPreparedOnly,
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
  // Its files as --help and the man page's SYNOPSIS name them, after its
  // options (which come from the rows of the options that it takes):
  // "RECORDING [OUTPUT.bin]"; `operands_unprepared` instead in a build that
  // does not prepare recordings, when it differs there.
  const char* operands;
  const char* operands_unprepared = nullptr;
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
  // --help and the man page's SYNOPSIS show that option after the one that
  // selects the command, outside the brackets of the others.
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
  // What it has to do with preparing a recording, for a row that a
  // command preparing one takes.
  Effect effect = Effect::kUnsaid;
  // The long name of an option that it does not go together with, and why
  // not, as "sets the level itself" ("'--voice' sets the level itself: give
  // '--voice' or '--normalize', not both"); without a reason, "'--rate'
  // and '--clock' do not go together".
  const char* not_with = nullptr;
  const char* not_with_because = nullptr;
  // The lowest gadget rate that the preparing takes it at, from the
  // module's own limits (prepare/limits.h), and why: "'--voice' needs a
  // gadget rate of 4,000 Hz or more, not 3,999 Hz: <because>". 0: any rate
  // that preparing takes.
  double lowest_rate = 0;
  const char* lowest_rate_because = nullptr;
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
// The option that selects `c`, as "--fit"; "" for the conversion; or its
// `flag` ("--verify -p").
std::string FlagOf(const Command& c);
// The options that make a command line `c`, in their order: the one that
// selects it (for a command that an option turns another into, the one that
// selects that other, and that option), then the one it needs: {--write-chip,
// -p}, {--verify, -p}; none for the conversion.
std::vector<const Option*> SelectingOptions(const Command& c);
// Whether `c` prepares recordings in a build with or without preparing.
bool Prepares(const Command& c, bool with_prepare);
// Whether `c` is in a build with or without preparing.
bool InBuild(const Command& c, bool with_prepare);
// The commands that take `option` in a build with or without preparing.
CommandSet TakenBy(const Option& option, bool with_prepare);
// The row of the option named `name` ("clock", without "--"); nullptr for
// none.
const Option* OptionNamed(const std::string& name);
// The options that `c` takes in a build with or without preparing, in the
// order of the table, those that do not go together in one group:
// {{-f}, {--rate, --clock}}. --help and the man page's SYNOPSIS show them so.
std::vector<std::vector<const Option*>> OptionGroups(const Command& c,
                                                     bool with_prepare);

}  // namespace wav2flash

#endif  // WZC_CLI_TABLES_H_
