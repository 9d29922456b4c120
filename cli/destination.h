// Where wav2flash writes what it makes, and whether it may: the one place
// that decides, for every command that writes (the conversion, --fit,
// --prepare, --decode), once and before anything is read. OUTPUT, or the
// image's name beside INPUT where a command takes none, goes
//
//   through a descriptor that the caller opened, written as it is: '-'
//     (standard output), /dev/stdout, /dev/fd/N, /proc/self/fd/N. Nothing
//     is made or replaced there, so only a terminal is refused;
//   else to the file of that name, which flash::OutputFile makes whole or
//     not at all (or writes in place: a FIFO, a device, NUL), after its
//     look at the name (a disk or a volume, or a file that another program
//     holds, is refused whatever -f says) and, without -f, the guard's
//     judgement of what stands there (output_guard.h), whose rule goes with
//     the file for the moment it takes the name.
//
// The command then hands the decision to convert/ to be written
// (flash::Output, flash::ConvertToImage), which calls back only through
// what the decision holds: the guard's rule, or the descriptor's sink.
#ifndef WZC_CLI_DESTINATION_H_
#define WZC_CLI_DESTINATION_H_

#include <string>
#include <vector>

#include "cli/options.h"
#include "convert/output_file.h"

namespace wav2flash {

struct OutputDecision {
  // "" when the output may be written, else why not, to be told before
  // anything is read: "standard output is a terminal: ...", "'x' is a disk
  // or a volume: ...", "'song.wav' is a recording (RIFF/WAVE): it is not
  // replaced without -f (--force); ...".
  std::string refusal;
  // Where it goes: the file (with the guard's rule unless -f), or a sink
  // for the descriptor, whose writes throw std::runtime_error "cannot write
  // standard output: <reason>" or "cannot write '<path>': <reason>".
  flash::OutputTarget target;
};

// The decision for the output of the command line `o`, whose INPUT is
// o.files[0], and which writes `made` ("the image", "the WAV file").
OutputDecision DecideOutput(const Options& o, const std::string& made);

// The name that a command's output goes to: OUTPUT (files[1]) when given,
// else the image beside INPUT (files[0]), its extension replaced by ".bin"
// ("song.wav" -> "song.bin").
std::string ResolveOutputPath(const std::vector<std::string>& files);

}  // namespace wav2flash

#endif  // WZC_CLI_DESTINATION_H_
