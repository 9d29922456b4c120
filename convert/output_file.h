// An output file that appears whole or not at all. Bytes go to a new file
// beside the destination, private to this process's user and without a
// name where the system allows it; Commit() gives it the mode and owner of
// the file it replaces, syncs it when it replaces one, and moves it over
// the destination in one step. Until then the destination is untouched, and
// an OutputFile destroyed without Commit() leaves nothing behind. A link is
// followed to the file it names, unless another user put it in a folder
// open to all (see NotOwnedError); a destination that exists and is not
// a regular file (a device, a FIFO) is written in place and synced, but a
// terminal, a disk and a volume are not written.
//
// Output, below, writes either such a file or a sink that the caller
// provides (standard output, say): the one place that tells the two apart.
#ifndef WZC_CONVERT_OUTPUT_FILE_H_
#define WZC_CONVERT_OUTPUT_FILE_H_

#include <cstdint>
#include <memory>
#include <span>
#include <string>
#include <system_error>

#include "convert/file_system.h"

namespace flash {

// What looking at an output before it is made tells (OutputFile::LookUp),
// for the checks that come before anything is read or made.
struct OutputLookUp {
  // What OutputFile never writes, whatever its caller allows, told by what
  // stands at the name: a disk or a volume, or a file that another program
  // holds open. The message that the constructor would throw ("'x' is a
  // disk or a volume: nothing is ever written onto one; write to a file
  // instead"), "" for anything else.
  std::string never_written;
  // Whether the lookup failed, for that reason or another (a link that
  // another user planted, a missing folder, a folder at the name): the
  // constructor then fails in the same way and says why. Nothing is to be
  // read through the name meanwhile.
  bool fails = false;
};

class OutputFile {
 public:
  // Throws ConvertError "cannot create '<path>': <reason>", or
  // "'<path>' is a terminal: nothing is written there; ...", "'<path>' is
  // a disk or a volume: nothing is ever written onto one; ...", "'<path>'
  // is open in another program: it cannot be replaced until that program
  // closes it" (FileFault, file_system.h). With
  // `may_replace`, Commit replaces only what that rule lets it replace (see
  // ReplaceRule).
  explicit OutputFile(const std::string& path, ReplaceRule may_replace = {});
  ~OutputFile();
  OutputFile(const OutputFile&) = delete;
  OutputFile& operator=(const OutputFile&) = delete;

  // Looks at what is at `path` as the constructor does, and throws what it
  // throws, without creating or opening anything: for a look at an existing
  // output before it is replaced, which must not read through a link that
  // would not be followed.
  static void Check(const std::string& path);
  // Looks as Check does, and tells what it found instead of throwing.
  static OutputLookUp LookUp(const std::string& path);

  // Throws ConvertError "cannot write '<path>': <reason>".
  void Write(std::span<const std::uint8_t> bytes);
  // Finishes the file and moves it into place. Throws ConvertError
  // "cannot write '<path>': <reason>", or, when it cannot take its name,
  // "cannot create '<path>': <reason>" (a new file) or "cannot replace
  // '<path>': <reason>", or "'<path>' is open in another program: ..." when
  // another program holds it by then; a temporary file that could not be
  // removed is named after the reason. A replace whose folder cannot be
  // synced after the rename throws "'<path>' is in place, but its folder
  // could not be synced: <reason>": the new file has its name, but after a
  // power loss the old one may come back. What the rule refuses throws
  // NotReplacedError with the rule's text (and a temporary file that could
  // not be removed after it), the file at the name as it was.
  void Commit();

 private:
  [[noreturn]] void Fail(const std::system_error& error, const char* verb);

  std::string path_;  // as the caller named it, for messages
  ReplaceRule may_replace_;
  std::unique_ptr<PendingOutput> out_;
};

// Somewhere the caller opened for the bytes, such as standard output, where
// nothing is made or replaced. Write throws what the caller wants told.
class ByteSink {
 public:
  virtual ~ByteSink() = default;
  virtual void Write(std::span<const std::uint8_t> bytes) = 0;
};

// Where an output goes: the file `path`, made as OutputFile makes it (with
// `may_replace` as its rule), or, when `sink` is set, that sink, which
// `path` then only names.
struct OutputTarget {
  std::string path;
  std::unique_ptr<ByteSink> sink;
  ReplaceRule may_replace = {};
};

// An output on its way to its target: Write and Commit as OutputFile's
// (and throwing what they throw) for a file; a sink's Write for a sink,
// whose Commit does nothing.
class Output {
 public:
  // Throws as OutputFile's constructor does, for a file.
  explicit Output(OutputTarget target);
  ~Output();
  Output(const Output&) = delete;
  Output& operator=(const Output&) = delete;

  void Write(std::span<const std::uint8_t> bytes);
  void Commit();

 private:
  OutputTarget target_;
  std::unique_ptr<OutputFile> file_;  // null for a sink
};

}  // namespace flash

#endif  // WZC_CONVERT_OUTPUT_FILE_H_
