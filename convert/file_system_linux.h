// What the three files of the file system on Linux share, behind the POSIX
// interface of file_system_posix.h. They take what only Linux has
// (O_TMPFILE, O_PATH, /proc/self/fd and the file system types of fstatfs):
//
//   file_system_linux_paths.cc    where a path leads: walked one name at a
//                                 time, each link checked before it is
//                                 followed, links in /proc, and what stands
//                                 at the end; the file system's entry, its
//                                 inputs, IsSameFile and RegularFileLength
//   file_system_linux_output.cc   the output's states: the new file (unnamed
//                                 or under a temporary name), its bytes, mode
//                                 and owner, and how it takes its name (a
//                                 rename, or an exchange of names judged by
//                                 the rule)
//   file_system_linux_signals.cc  the temporary names removed on SIGINT,
//                                 SIGTERM and SIGHUP, and SIGPIPE held back
//                                 while a pipe is written
//
// Every step of an output works on open descriptors, relative to the folder
// opened once, so that nothing is looked up by name twice and a name that
// another program swaps in between is never followed. That folder is found
// one name at a time, each link on the way checked before it is followed, as
// the system checks them in folders open to all users. The new file is
// created private (0600) and gets its final mode and owner on its descriptor
// once it is complete. An output with a rule for what it may replace takes
// its name by an exchange of names that is undone when the rule refuses what
// it found there (PlaceAsTheRuleSays).
#ifndef WZC_CONVERT_FILE_SYSTEM_LINUX_H_
#define WZC_CONVERT_FILE_SYSTEM_LINUX_H_

#include <fcntl.h>
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <system_error>

#include "convert/file_system.h"

namespace flash::linux_files {

[[noreturn]] inline void ThrowErrno(int e) {
  throw std::system_error(e != 0 ? e : EIO, std::generic_category());
}

class Descriptor {
 public:
  Descriptor() = default;
  explicit Descriptor(int fd) : fd_(fd) {}
  ~Descriptor() { Close(); }
  Descriptor(const Descriptor&) = delete;
  Descriptor& operator=(const Descriptor&) = delete;
  Descriptor& operator=(Descriptor&& other) noexcept {
    Close();
    fd_ = other.fd_;
    other.fd_ = -1;
    return *this;
  }

  int get() const { return fd_; }
  // Closes and returns close's result; an interrupted close has closed.
  int Close() {
    if (fd_ < 0) return 0;
    int r = ::close(fd_);
    fd_ = -1;
    return r != 0 && errno == EINTR ? 0 : r;
  }

 private:
  int fd_ = -1;
};

inline std::string Join(const std::string& folder, const std::string& name) {
  if (folder == ".") return name;
  if (!folder.empty() && folder.back() == '/') return folder + name;
  return folder + "/" + name;
}

// Opens `name` in `folder` for looking at it only (O_PATH): nothing of a
// device or a FIFO is opened, and a link is the link itself.
inline int OpenToLook(int folder, const std::string& name,
                      int flags = O_NOFOLLOW) {
  return openat(folder, name.c_str(), O_PATH | O_CLOEXEC | flags);
}

// -- Signals (file_system_linux_signals.cc) --------------------------------

// A temporary name noted for removal on SIGINT, SIGTERM and SIGHUP.
struct CleanupSlot;

// Notes `name` in `folder` for removal on those signals, and puts the
// handler that removes it in place. Returns the slot taken, or null when
// all are in use (the name is then only removed on failure, as any other).
CleanupSlot* KeepForCleanup(int folder, const std::string& name);
// Takes the note back: the name is no longer removed on a signal.
void ForgetForCleanup(CleanupSlot*& slot);

// Holds the cleanup signals back on this thread while a temporary name and
// its note come into being or go together.
class CleanupSignalsBlocked {
 public:
  CleanupSignalsBlocked();
  ~CleanupSignalsBlocked();
  CleanupSignalsBlocked(const CleanupSignalsBlocked&) = delete;
  CleanupSignalsBlocked& operator=(const CleanupSignalsBlocked&) = delete;

 private:
  sigset_t saved_;
};

// Holds SIGPIPE back on this thread while writing to a pipe, so that a
// reader that goes away gives EPIPE instead of ending the process; a
// SIGPIPE raised meanwhile is taken back unless one was waiting before.
class SigpipeHeld {
 public:
  SigpipeHeld();
  ~SigpipeHeld();
  SigpipeHeld(const SigpipeHeld&) = delete;
  SigpipeHeld& operator=(const SigpipeHeld&) = delete;
  void Broke() { broke_ = true; }

 private:
  sigset_t saved_;
  bool was_pending_ = false;
  bool broke_ = false;
};

// -- Files -----------------------------------------------------------------

// A file open for reading: by its path, or one already open (what a rule
// judges at the rename). Defined in file_system_linux_paths.cc.
class PosixInput : public InputStream {
 public:
  explicit PosixInput(const std::string& path);
  // A file already open as `fd`, which fstat gave `st`.
  PosixInput(Descriptor&& fd, const struct stat& st);

  std::size_t Read(std::span<std::uint8_t> buffer) override;
  std::optional<std::uint64_t> Length() override;

 private:
  Descriptor fd_;
  struct stat st_;
};

// An output on its way to its name: found by its lookup
// (file_system_linux_paths.cc), then made, written and placed
// (file_system_linux_output.cc).
class PosixOutput : public PendingOutput {
 public:
  // Only looking (LookUpOutput): the lookup and its checks, and nothing
  // created or opened to write.
  struct LookOnly {};

  PosixOutput(const std::string& path, bool unnamed_temporaries,
              bool exchange_names);
  PosixOutput(const std::string& path, LookOnly);
  ~PosixOutput() override;

  Kind kind() const override { return kind_; }
  const std::string& target() const override { return target_; }

  void Write(std::span<const std::uint8_t> bytes) override;
  void KeepAttributes() override;
  void Sync() override;
  void Publish(const ReplaceRule& may_replace) override;
  void SyncFolder() override;
  std::string Discard() noexcept override;

 private:
  // The lookup.
  void Find(const std::string& path, bool unnamed_temporaries);
  bool LookUp(const std::string& path, bool unnamed_temporaries);
  void Walk(const std::string& path);
  bool OpenReached();
  void RefuseIfOpenedATerminal();

  // The new file.
  void CreateFile(bool unnamed_temporaries);
  void LinkUnderTemporaryName();
  template <typename Make>
  void UnderTemporaryName(Make make);
  void Placed();

  // Its name taken as a rule says.
  enum class Exchange { kPlaced, kNothingThere, kUnsupported };
  void PlaceAsTheRuleSays(const ReplaceRule& may_replace,
                          const struct stat& mine);
  Exchange ExchangeAndJudge(const ReplaceRule& may_replace,
                            const struct stat& mine);
  std::string ExchangeBack(const struct stat& mine);
  bool PlaceAfterALook(const ReplaceRule& may_replace);
  bool Holds(const std::string& name, const struct stat& st) const;
  std::string JudgeAt(const std::string& name, const ReplaceRule& may_replace);

  bool look_only_ = false;
  bool exchange_names_ = true;  // renameat2's flags, until refused
  Kind kind_ = Kind::kNew;
  std::string target_;       // the file written, links followed
  std::string folder_path_;  // its folder as walked, for messages
  std::string name_;         // its name in the folder
  Descriptor folder_;
  bool folder_can_sync_ = true;
  struct stat old_ {};  // the file replaced
  mode_t umask_ = 022;
  Descriptor reached_;  // what a link in /proc led to, opened to look only
  Descriptor fd_;
  bool unnamed_ = false;
  std::string temp_name_;  // while the new file has a temporary name
  CleanupSlot* cleanup_ = nullptr;
};

}  // namespace flash::linux_files

#endif  // WZC_CONVERT_FILE_SYSTEM_LINUX_H_
