// The few file operations that reading an input and writing an output need,
// behind one small interface with one implementation per platform
// (file_system_linux_*.cc or file_system_windows_*.cc, chosen by the build).
// Paths are the bytes the caller was given: on POSIX handed to the system
// unchanged, on Windows read as UTF-8.
//
// An output is made in steps, which OutputFile takes in this order:
//
//   CreateOutput(path)  looks at what is at `path` and opens a new, private
//                       file beside it (or, for a device or a FIFO, the
//                       thing itself), created exclusively
//   Write ...           the bytes
//   KeepAttributes      the mode and owner of the file it replaces (the
//                       usual ones for a new file), set on the open file
//   Sync                its bytes on the disk: before a replace, so that a
//                       power loss cannot leave an empty file in its place
//   Publish             gives it its name, over the old file in one step:
//                       where a rule says what may stand there, over a
//                       file that the rule lets it replace only
//   SyncFolder          the new name on the disk
//
// and Discard at any point before Publish takes it all back.
//
// Every step reports a failure by throwing std::system_error with the
// system's reason; the caller adds the name of the file.
#ifndef WZC_CONVERT_FILE_SYSTEM_H_
#define WZC_CONVERT_FILE_SYSTEM_H_

#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <system_error>

namespace flash {

// A file open for reading.
class InputStream {
 public:
  virtual ~InputStream() = default;
  // Reads up to buffer.size() bytes; 0 at the end of the file.
  virtual std::size_t Read(std::span<std::uint8_t> buffer) = 0;
  // The file's length, for a regular file; nullopt for a pipe or a device.
  virtual std::optional<std::uint64_t> Length() = 0;
};

// A file that could not be opened, for a rule that reads it (below): every
// read fails with the reason.
class UnreadableInput : public InputStream {
 public:
  explicit UnreadableInput(std::error_code reason) : reason_(reason) {}
  std::size_t Read(std::span<std::uint8_t>) override {
    throw std::system_error(reason_);
  }
  std::optional<std::uint64_t> Length() override { return std::nullopt; }

 private:
  std::error_code reason_;
};

// What may stand at an output's name when the new file takes it, for a
// caller that must not replace just anything there (an earlier image may
// be replaced, a recording not). Called at the moment of the replace with
// the file found at the name, open for reading (null for anything that is
// not a regular file: a folder, a link, a FIFO, a device); returns "" when
// it may be replaced, else the whole text of the refusal. Not called when
// nothing is there. An empty rule lets whatever is there be replaced.
using ReplaceRule = std::function<std::string(InputStream* found)>;

// Thrown by Publish when the rule refused what stood at the name: what()
// is the rule's text. Nothing is replaced, and the new file is left to
// Discard.
class NotReplacedError : public std::system_error {
 public:
  explicit NotReplacedError(std::string why);
  const char* what() const noexcept override { return why_.c_str(); }

 private:
  std::string why_;
};

// An output on its way to its name.
class PendingOutput {
 public:
  enum class Kind {
    kNew,      // nothing is at the path: a new file is made
    kReplace,  // a regular file is there and is replaced whole
    kInPlace,  // a device or a FIFO is there and is written directly
  };

  virtual ~PendingOutput() = default;
  virtual Kind kind() const = 0;
  // The file that ends up written: the path given, or where its links lead.
  virtual const std::string& target() const = 0;

  virtual void Write(std::span<const std::uint8_t> bytes) = 0;
  virtual void KeepAttributes() = 0;
  // Nothing to do for what cannot be synced, such as a FIFO.
  virtual void Sync() = 0;
  // Moves the new file into place (closes what is written in place). With
  // `may_replace`, what it replaces is what stands at the name at that very
  // moment, judged by the rule with nothing of the writing in between (each
  // platform's file says how); throws NotReplacedError when the rule
  // refuses it.
  virtual void Publish(const ReplaceRule& may_replace) = 0;
  virtual void SyncFolder() = 0;
  // Closes and removes what Publish did not get to. Returns "" or, when a
  // temporary file is left behind, a text that names it and says why, as
  // "the temporary file '/x/.a.bin.1234abcd.tmp' could not be removed:
  // Permission denied".
  virtual std::string Discard() noexcept = 0;
};

// Thrown by CreateOutput when the path led through links to another file
// that could not be made: names that file, since the fault lies there.
class LinkTargetError : public std::system_error {
 public:
  LinkTargetError(std::error_code reason, std::string target)
      : std::system_error(reason), target(std::move(target)) {}
  std::string target;
};

// Thrown by CreateOutput for a link that it does not follow, or a file that
// it does not write: one that lies in a folder where every user may make
// files (sticky and writable for all, as /tmp), made neither by this
// process's user nor by the folder's owner. Another user may have put it
// there to have this program write where they may not, or to read what it
// writes; the system refuses such links and files in the same way where it
// is told to (fs.protected_symlinks, fs.protected_regular,
// fs.protected_fifos), this program always.
class NotOwnedError : public std::system_error {
 public:
  NotOwnedError(std::string path, std::string owner, std::string folder,
                std::string folder_owner, bool is_link)
      : std::system_error(std::make_error_code(std::errc::permission_denied)),
        path(std::move(path)),
        owner(std::move(owner)),
        folder(std::move(folder)),
        folder_owner(std::move(folder_owner)),
        is_link(is_link) {}
  std::string path;          // as the links before it led there
  std::string owner;         // a user's name, or "user 1234"
  std::string folder;        // the folder it lies in
  std::string folder_owner;
  bool is_link;              // a link; else the file or FIFO at the end
};

class FileSystem {
 public:
  virtual ~FileSystem() = default;
  // Opens a file for reading; a folder is refused with EISDIR, and a
  // terminal (on Windows a console), by whatever name, with
  // FileFault::kTerminalInput before anything is read.
  virtual std::unique_ptr<InputStream> OpenForReading(
      const std::string& path) = 0;
  // Looks at what is at `path` and prepares its output. A link is followed
  // to the file it names, which is created when it is missing and its
  // folder exists; a loop of links, a missing folder, a folder at the end,
  // a link refused as above, a terminal, a disk or a volume, a file that
  // another program holds (FileFault, below) and any other failure of the
  // lookup are errors, and nothing is created.
  virtual std::unique_ptr<PendingOutput> CreateOutput(
      const std::string& path) = 0;
  // Looks at what is at `path` as CreateOutput does, following links as it
  // follows them and refusing what it refuses, but creates nothing and
  // opens nothing to read or write: for the checks that read an existing
  // output before it is replaced, so that they never read through a link
  // that the output would not follow, and that tell at once what no caller
  // may write (FileFault::kDiskOrVolume, FileFault::kInUse). Where the
  // lookup has nothing to refuse, it does nothing.
  virtual void LookUpOutput(const std::string& path) { (void)path; }
};

// Whether the C runtime's descriptor `fd` is a terminal (on Windows a
// console: NUL, a character device too, is none), for what opens an input
// on its own.
bool IsTerminalDescriptor(int fd);

// The platform's file system, or the one a test put in its place.
FileSystem& Files();
// The platform's own, which each platform's file defines.
FileSystem& NativeFiles();

// Whether the names `a` and `b` lead to one and the same file (or folder),
// by whatever names or links they reach it: the same device and inode on
// POSIX; on Windows the same volume serial number and file index, asked of
// the files themselves, so that a file's path through the device namespace
// ("\\?\C:\x\a.wav", "\\.\C:\x\a.wav") and its path through another
// drive letter (a `subst` drive) are that file too. False where either is
// missing or cannot be looked at, and for two names of one FIFO or device,
// which are written in place rather than replaced. The window's refusal of
// the recording itself and wav2flash's guard both ask this.
bool IsSameFile(const std::string& a, const std::string& b);

// The length of the regular file that the name `path` leads to, links
// followed; nullopt where nothing is there, or anything but a regular file
// (a folder, a FIFO, a device), or it cannot be looked at. Looks at a
// device by its name only, without opening it.
std::optional<std::uint64_t> RegularFileLength(const std::string& path);

// For tests: makes Files() return `files` (null: the platform's again).
// Returns what it replaced.
FileSystem* ReplaceFilesForTesting(FileSystem* files);

// The reasons of failures that the system itself has no code for.
enum class FileFault {
  // The output's name was taken over by another program while the new file
  // was being moved into place.
  kChangedMeanwhile = 1,
  // The output is a terminal, where binary data does not belong.
  kTerminal,
  // A regular file reached through a link in /proc (/proc/1234/fd/1),
  // which tells nothing sure of the folder it lies in, so that it cannot be
  // replaced there.
  kReachedThroughProc,
  // An input that is a terminal (on Windows a console): what is read there
  // is what someone types, never a recording.
  kTerminalInput,
  // The output is a disk or a volume (on Windows "\\.\PhysicalDrive0",
  // "\\.\C:"): an image written there would overwrite what the disk
  // holds, so nothing is written onto one, whatever the caller allows.
  kDiskOrVolume,
  // Another program holds the file at the output's name open in a way that
  // keeps it from being replaced (on Windows, without sharing its deletion).
  kInUse,
};
const std::error_category& FileFaultCategory();
std::error_code MakeErrorCode(FileFault fault);

}  // namespace flash

#endif  // WZC_CONVERT_FILE_SYSTEM_H_
