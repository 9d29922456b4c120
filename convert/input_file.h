// Reading the start of an input file: the conversion needs only its first
// 21,890 bytes, the inspection its first mebibyte and its length.
#ifndef WZC_CONVERT_INPUT_FILE_H_
#define WZC_CONVERT_INPUT_FILE_H_

#include <cstddef>
#include <cstdint>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "convert/flash_image.h"

namespace flash {

class InputStream;

// Opens the file at `path` for reading. Throws ConvertError "cannot open
// '<path>' for reading: <reason>", or for a terminal (by whatever name:
// /dev/stdin, /dev/tty, CONIN$) "'<path>' is a terminal: nothing is read
// from there; read from a file or a pipe instead".
std::unique_ptr<InputStream> OpenInputFile(const std::string& path);

// That failure of a terminal at `path`, for what opens an input on its own.
ConvertError TerminalInputError(const std::string& path);

// Reads the file at `path` from its start into `buffer` until the buffer is
// full or the file ends, and returns how many bytes it read. Nothing past
// the buffer's size is requested from the file. Throws ConvertError
// "cannot open '<path>' for reading: <reason>" or
// "cannot read '<path>': <reason>".
std::size_t ReadFileStart(const std::string& path,
                          std::span<std::uint8_t> buffer);

struct FileHead {
  std::vector<std::uint8_t> bytes;  // the first min(length, limit) bytes
  // The file's length; nullopt for a file that is not a regular one (a
  // pipe, a device) and went on past `limit` bytes.
  std::optional<std::uint64_t> length;
};

// The first `limit` bytes of the file at `path` and its length. Throws
// ConvertError as ReadFileStart does.
FileHead ReadFileHead(const std::string& path, std::size_t limit);

// The same from a stream already open (standard input, say), named `name`
// in messages: "cannot read '<name>': <reason>".
std::size_t ReadStreamStart(InputStream& stream, const std::string& name,
                            std::span<std::uint8_t> buffer);
FileHead ReadStreamHead(InputStream& stream, const std::string& name,
                        std::size_t limit);

}  // namespace flash

#endif  // WZC_CONVERT_INPUT_FILE_H_
