// Where wav2flash writes what it makes: a file, which appears whole or not
// at all (flash::OutputFile), or standard output for the name '-', or
// another descriptor that the caller opened for it (/dev/fd/3, >(...)).
#ifndef WZC_CLI_DESTINATION_H_
#define WZC_CLI_DESTINATION_H_

#include <optional>
#include <string>

#include "convert/output_file.h"

namespace wav2flash {

// The target of OUTPUT `path` for flash::Output and flash::ConvertToImage:
// the file of that name, or a sink for the descriptor it names (below).
// Writing to standard output throws std::runtime_error "cannot write
// standard output: <reason>", to another descriptor "cannot write
// '<path>': <reason>".
flash::OutputTarget OutputTo(const std::string& path);

// The descriptor that `path` names: 0 to 2 for /dev/stdin, /dev/stdout and
// /dev/stderr, N for /dev/fd/N and /proc/self/fd/N; nullopt for any other
// name (and always on Windows). What such a name stands for is what the
// caller opened there, so it is written through that descriptor as it is
// (appended to when it appends), like '-', not opened again by its name.
// This program has no descriptors of its own open when it writes.
std::optional<int> DescriptorNamed(const std::string& path);

// OUTPUT is written through a descriptor that the caller opened: '-' or a
// name above. Nothing is made or replaced there, so the checks before a
// file is replaced do not apply to it.
bool WritesThroughDescriptor(const std::string& path);

// The refusal to write binary data to a terminal, for `path` "-" when
// standard output is one, or a name above for a descriptor that is one;
// "" otherwise. (A terminal reached by any other name is refused when it
// is opened.)
std::string RefuseTerminal(const std::string& path);

}  // namespace wav2flash

#endif  // WZC_CLI_DESTINATION_H_
