// The output's states on Linux (file_system_linux.h): the new file, made
// without a name (O_TMPFILE) or under a hidden temporary name beside the
// output, its bytes, its mode and owner, its sync, and how it takes its
// name: linked or renamed there, or, where a rule says what it may replace,
// by an exchange of names that is undone when the rule refuses what it
// found (or after a look, where the file system cannot exchange names).
#include <fcntl.h>
#include <stdio.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <optional>
#include <string>

#include "convert/file_system_linux.h"
#include "convert/temporary_name.h"
#include "convert/text.h"

namespace flash::linux_files {
namespace {

bool ProcFdUsable() {
  static const bool usable = access("/proc/self/fd", X_OK) == 0;
  return usable;
}

std::string ProcFdPath(int fd) { return "/proc/self/fd/" + std::to_string(fd); }

bool SameFile(const struct stat& a, const struct stat& b) {
  return a.st_dev == b.st_dev && a.st_ino == b.st_ino;
}

// The same file with the same length and times: not written meanwhile.
bool Unchanged(const struct stat& a, const struct stat& b) {
  return SameFile(a, b) && a.st_size == b.st_size &&
         a.st_mtim.tv_sec == b.st_mtim.tv_sec &&
         a.st_mtim.tv_nsec == b.st_mtim.tv_nsec &&
         a.st_ctim.tv_sec == b.st_ctim.tv_sec &&
         a.st_ctim.tv_nsec == b.st_ctim.tv_nsec;
}

// A mode or owner that the file system cannot keep: refused (vfat), not
// offered (EOPNOTSUPP) or not implemented at all (some FUSE file systems).
bool NotPossibleHere(int e) {
  return e == EPERM || e == EOPNOTSUPP || e == ENOSYS;
}

}  // namespace

PosixOutput::~PosixOutput() { Discard(); }

// -- The new file ----------------------------------------------------------

// Makes the file under a fresh temporary name, noted for removal on a
// signal: `make(name)` returns false with errno set when it failed. The
// signals that remove it wait until the name is noted.
template <typename Make>
void PosixOutput::UnderTemporaryName(Make make) {
  for (int attempt = 0; attempt < 100; ++attempt) {
    std::string name = TemporaryName(name_);
    CleanupSignalsBlocked blocked;
    if (make(name)) {
      temp_name_ = name;
      cleanup_ = KeepForCleanup(folder_.get(), temp_name_);
      return;
    }
    if (errno != EEXIST) ThrowErrno(errno);
  }
  ThrowErrno(EEXIST);
}

void PosixOutput::CreateFile(bool unnamed_temporaries) {
  if (unnamed_temporaries && ProcFdUsable()) {
    fd_ = Descriptor(
        openat(folder_.get(), ".", O_TMPFILE | O_WRONLY | O_CLOEXEC, 0600));
    if (fd_.get() >= 0) {
      unnamed_ = true;
      return;
    }
    // Refused by the file system (or, before Linux 3.11, taken as a
    // plain open of the folder): a named file instead.
    if (errno != EOPNOTSUPP && errno != EISDIR && errno != EINVAL) {
      ThrowErrno(errno);
    }
  }
  UnderTemporaryName([&](const std::string& name) {
    fd_ = Descriptor(openat(folder_.get(), name.c_str(),
                            O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW |
                                O_CLOEXEC,
                            0600));
    return fd_.get() >= 0;
  });
}

// Gives the unnamed file a temporary name, from which a rename moves it
// over the old file in one step.
void PosixOutput::LinkUnderTemporaryName() {
  UnderTemporaryName([&](const std::string& name) {
    return linkat(AT_FDCWD, ProcFdPath(fd_.get()).c_str(), folder_.get(),
                  name.c_str(), AT_SYMLINK_FOLLOW) == 0;
  });
}

// The new file has left its temporary name.
void PosixOutput::Placed() {
  CleanupSignalsBlocked blocked;
  ForgetForCleanup(cleanup_);
  temp_name_.clear();
}

// -- Its bytes and attributes ---------------------------------------------

void PosixOutput::Write(std::span<const std::uint8_t> bytes) {
  std::optional<SigpipeHeld> held;
  if (kind_ == Kind::kInPlace) held.emplace();
  const std::uint8_t* p = bytes.data();
  std::size_t left = bytes.size();
  while (left > 0) {
    ssize_t n = write(fd_.get(), p, left);
    if (n < 0) {
      if (errno == EINTR) continue;
      int e = errno;
      if (e == EPIPE && held) held->Broke();
      ThrowErrno(e);
    }
    if (n == 0) ThrowErrno(EIO);
    p += n;
    left -= static_cast<std::size_t>(n);
  }
}

void PosixOutput::KeepAttributes() {
  if (kind_ == Kind::kInPlace) return;
  mode_t mode = kind_ == Kind::kNew ? 0666 & ~umask_ : old_.st_mode & 07777;
  if (kind_ == Kind::kReplace) {
    // The owner and group of the file replaced, where this process may
    // give them (root may; others may keep a group they are in).
    if (fchown(fd_.get(), old_.st_uid, old_.st_gid) != 0) {
      if (!NotPossibleHere(errno) && errno != EINVAL) ThrowErrno(errno);
      if (fchown(fd_.get(), static_cast<uid_t>(-1), old_.st_gid) != 0 &&
          !NotPossibleHere(errno) && errno != EINVAL) {
        ThrowErrno(errno);
      }
    }
  }
  // A file system without modes (vfat) keeps the file private.
  if (fchmod(fd_.get(), mode) != 0 && !NotPossibleHere(errno)) {
    ThrowErrno(errno);
  }
}

void PosixOutput::Sync() {
  if (fsync(fd_.get()) == 0) return;
  int e = errno;
  // A FIFO, a terminal or /dev/null has nothing to sync.
  if (kind_ == Kind::kInPlace &&
      (e == EINVAL || e == EROFS || e == EOPNOTSUPP)) {
    return;
  }
  ThrowErrno(e);
}

// -- Its name --------------------------------------------------------------

void PosixOutput::Publish(const ReplaceRule& may_replace) {
  if (kind_ == Kind::kInPlace) {
    if (fd_.Close() != 0) ThrowErrno(errno);
    return;
  }
  struct stat mine;
  if (fstat(fd_.get(), &mine) != 0) ThrowErrno(errno);
  if (unnamed_) {
    if (kind_ == Kind::kNew) {
      // Linking fails rather than replace a file that came meanwhile;
      // that one is then replaced as any other, or as the rule says.
      if (linkat(AT_FDCWD, ProcFdPath(fd_.get()).c_str(), folder_.get(),
                 name_.c_str(), AT_SYMLINK_FOLLOW) == 0) {
        fd_.Close();
        return;
      }
      if (errno != EEXIST) ThrowErrno(errno);
    }
    LinkUnderTemporaryName();
  } else if (fd_.Close() != 0) {
    // Some file systems (NFS) report a failed write only here.
    ThrowErrno(errno);
  }
  if (may_replace) {
    PlaceAsTheRuleSays(may_replace, mine);
  } else {
    if (renameat(folder_.get(), temp_name_.c_str(), folder_.get(),
                 name_.c_str()) != 0) {
      ThrowErrno(errno);
    }
    Placed();
  }
  fd_.Close();
  // The name must now stand for the new file: a temporary name that
  // another program replaced in the meantime would have moved its file
  // into place instead.
  struct stat now;
  if (fstatat(folder_.get(), name_.c_str(), &now, AT_SYMLINK_NOFOLLOW) !=
          0 ||
      now.st_dev != mine.st_dev || now.st_ino != mine.st_ino) {
    throw std::system_error(MakeErrorCode(FileFault::kChangedMeanwhile));
  }
}

// Moves the new file from its temporary name to the name, where it
// replaces only what `may_replace` lets it replace. Where the file
// system can (renameat2's flags), the window between the rule's look and
// the replace is closed: a free name is taken only while it is free
// (RENAME_NOREPLACE), and a file there is exchanged with the new one
// (RENAME_EXCHANGE), so that the temporary name holds exactly the file
// that was replaced, judged there and put back when the rule refuses it.
// Where it cannot (EINVAL: some FUSE and network file systems), the file
// at the name is judged through the folder just before a plain rename.
// A name that keeps changing under it is given up after a few rounds.
void PosixOutput::PlaceAsTheRuleSays(const ReplaceRule& may_replace,
                                     const struct stat& mine) {
  // Nothing at the name, as last seen (a link refused by EEXIST saw
  // something).
  bool free = kind_ == Kind::kNew && !unnamed_;
  for (int attempt = 0; attempt < 8; ++attempt) {
    if (!exchange_names_) {
      if (PlaceAfterALook(may_replace)) return;
      continue;
    }
    if (free) {
      if (renameat2(folder_.get(), temp_name_.c_str(), folder_.get(),
                    name_.c_str(), RENAME_NOREPLACE) == 0) {
        Placed();
        return;
      }
      if (errno == EINVAL) {
        exchange_names_ = false;
      } else if (errno != EEXIST) {
        ThrowErrno(errno);
      }
      free = false;
      continue;
    }
    switch (ExchangeAndJudge(may_replace, mine)) {
      case Exchange::kPlaced: return;
      case Exchange::kNothingThere: free = true; break;
      case Exchange::kUnsupported: exchange_names_ = false; break;
    }
  }
  throw std::system_error(MakeErrorCode(FileFault::kChangedMeanwhile));
}

// Exchanges the new file, at its temporary name, with what stands at the
// name, and has the rule judge that at the temporary name: removed when
// the rule lets it be replaced, else put back. While the temporary name
// may hold the old file, it is not removed on a signal: the signals that
// remove it wait on this thread, and it is not noted for removal.
PosixOutput::Exchange PosixOutput::ExchangeAndJudge(
    const ReplaceRule& may_replace, const struct stat& mine) {
  CleanupSignalsBlocked blocked;
  ForgetForCleanup(cleanup_);
  if (renameat2(folder_.get(), temp_name_.c_str(), folder_.get(),
                name_.c_str(), RENAME_EXCHANGE) != 0) {
    const int e = errno;
    cleanup_ = KeepForCleanup(folder_.get(), temp_name_);
    if (e == ENOENT) return Exchange::kNothingThere;
    if (e == EINVAL) return Exchange::kUnsupported;
    ThrowErrno(e);
  }
  if (!Holds(name_, mine)) {
    // Another program put its own file at the temporary name: that is
    // not moved into place either.
    ExchangeBack(mine);
    throw std::system_error(MakeErrorCode(FileFault::kChangedMeanwhile));
  }
  std::string why;
  try {
    why = JudgeAt(temp_name_, may_replace);
  } catch (...) {
    ExchangeBack(mine);
    throw;
  }
  if (why.empty()) {
    if (unlinkat(folder_.get(), temp_name_.c_str(), 0) == 0 ||
        errno == ENOENT) {
      temp_name_.clear();
      return Exchange::kPlaced;
    }
    const int e = errno;
    const std::string left = ExchangeBack(mine);
    if (!left.empty()) throw NotReplacedError(left);
    ThrowErrno(e);
  }
  const std::string left = ExchangeBack(mine);
  throw NotReplacedError(left.empty() ? why : why + "; " + left);
}

// Puts back what the exchange swapped, and notes the temporary name for
// removal again. Returns "", or what is left where when another program
// changed a name meanwhile: then the temporary name does not hold the new
// file, and is left alone.
std::string PosixOutput::ExchangeBack(const struct stat& mine) {
  const bool back = renameat2(folder_.get(), temp_name_.c_str(), folder_.get(),
                              name_.c_str(), RENAME_EXCHANGE) == 0;
  if (back && Holds(temp_name_, mine)) {
    cleanup_ = KeepForCleanup(folder_.get(), temp_name_);
    return "";
  }
  const std::string where = Join(folder_path_, temp_name_);
  temp_name_.clear();
  if (back) {
    return "what another program put at " + Quoted(where) + " is left there";
  }
  return "the file that was there is now " + Quoted(where);
}

// Without renameat2's flags: what stands at the name is judged through
// the folder, and, if it may be replaced and is still there unchanged,
// replaced at once. False when it changed while it was judged.
bool PosixOutput::PlaceAfterALook(const ReplaceRule& may_replace) {
  struct stat before;
  if (fstatat(folder_.get(), name_.c_str(), &before, AT_SYMLINK_NOFOLLOW) ==
      0) {
    const std::string why = JudgeAt(name_, may_replace);
    if (!why.empty()) throw NotReplacedError(why);
    struct stat now;
    if (fstatat(folder_.get(), name_.c_str(), &now, AT_SYMLINK_NOFOLLOW) !=
            0 ||
        !Unchanged(before, now)) {
      return false;
    }
  } else if (errno != ENOENT) {
    ThrowErrno(errno);
  }
  if (renameat(folder_.get(), temp_name_.c_str(), folder_.get(),
               name_.c_str()) != 0) {
    ThrowErrno(errno);
  }
  Placed();
  return true;
}

// Whether `name` in the folder is the file `st` tells.
bool PosixOutput::Holds(const std::string& name, const struct stat& st) const {
  struct stat now;
  return fstatat(folder_.get(), name.c_str(), &now, AT_SYMLINK_NOFOLLOW) ==
             0 &&
         SameFile(now, st);
}

// What `may_replace` says of what stands at `name` in the folder: a
// regular file opened to be read (not through a link, and without waiting
// for a lease), or null for anything else.
std::string PosixOutput::JudgeAt(const std::string& name,
                                 const ReplaceRule& may_replace) {
  // What cannot be opened or looked at is judged by the reason.
  auto unreadable = [&] {
    UnreadableInput file(std::error_code(errno, std::generic_category()));
    return may_replace(&file);
  };
  Descriptor look(OpenToLook(folder_.get(), name));
  struct stat st;
  if (look.get() < 0 || fstat(look.get(), &st) != 0) return unreadable();
  if (!S_ISREG(st.st_mode)) return may_replace(nullptr);
  Descriptor fd(openat(folder_.get(), name.c_str(),
                       O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_NOCTTY |
                           O_CLOEXEC));
  // Turned into a link meanwhile: not a regular file either.
  if (fd.get() < 0 && errno == ELOOP) return may_replace(nullptr);
  if (fd.get() < 0 || fstat(fd.get(), &st) != 0) return unreadable();
  if (!S_ISREG(st.st_mode)) return may_replace(nullptr);
  PosixInput found(std::move(fd), st);
  return may_replace(&found);
}

void PosixOutput::SyncFolder() {
  if (!folder_can_sync_) return;
  if (fsync(folder_.get()) != 0 && errno != EINVAL) ThrowErrno(errno);
}

std::string PosixOutput::Discard() noexcept {
  fd_.Close();
  std::string left_behind;
  if (!temp_name_.empty()) {
    CleanupSignalsBlocked blocked;
    if (unlinkat(folder_.get(), temp_name_.c_str(), 0) != 0 &&
        errno != ENOENT) {
      left_behind = "the temporary file " +
                    Quoted(Join(folder_path_, temp_name_)) +
                    " could not be removed: " + std::strerror(errno);
    }
    ForgetForCleanup(cleanup_);
    temp_name_.clear();
  }
  return left_behind;
}

}  // namespace flash::linux_files
