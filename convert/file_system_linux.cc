// The file system on Linux, behind the POSIX interface of
// file_system_posix.h: it takes what only Linux has (O_TMPFILE, O_PATH,
// /proc/self/fd and the file system types of fstatfs). Every step of an
// output works on open descriptors, relative to the folder opened once, so
// that nothing is looked up by name twice and a name that another program
// swaps in between is never followed. That folder is found one name at a
// time, each link on the way checked before it is followed, as the system
// checks them in folders open to all users. The new file is created private
// (0600) and gets its final mode and owner on its descriptor once it is
// complete. An output with a rule for what it may replace takes its name by
// an exchange of names that is undone when the rule refuses what it found
// there (PlaceAsTheRuleSays).
#include "convert/file_system_posix.h"

#include <fcntl.h>
#include <limits.h>
#include <linux/magic.h>
#include <pthread.h>
#include <pwd.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/vfs.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <iterator>
#include <mutex>
#include <string>
#include <vector>

#include "convert/temporary_name.h"
#include "convert/text.h"

namespace flash {
namespace {

[[noreturn]] void ThrowErrno(int e) {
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

// -- Temporary names removed on SIGINT, SIGTERM and SIGHUP -----------------
//
// A hidden temporary file would outlive a process ended by one of these
// signals. While one exists its name is kept here, and the handler removes
// it, then lets the signal take its usual course: it puts back the action
// that was there before and raises the signal again. Only a signal that the
// process does not ignore is caught. The handler reads nothing but these
// atomics and calls only unlinkat, sigaction and raise.

constexpr int kCleanupSignals[] = {SIGINT, SIGTERM, SIGHUP};
constexpr int kSignalCount = static_cast<int>(std::size(kCleanupSignals));

struct CleanupSlot {
  std::atomic<bool> claimed{false};
  std::atomic<int> folder{-1};  // set once `name` is written
  char name[NAME_MAX + 1];
};
CleanupSlot g_slots[8];
struct sigaction g_previous[kSignalCount];
std::mutex g_install_mutex;

extern "C" void RemoveTemporariesOnSignal(int signal) {
  int saved_errno = errno;
  for (CleanupSlot& slot : g_slots) {
    int folder = slot.folder.load();
    if (folder >= 0) unlinkat(folder, slot.name, 0);
  }
  for (int i = 0; i < kSignalCount; ++i) {
    if (kCleanupSignals[i] == signal) sigaction(signal, &g_previous[i], nullptr);
  }
  // Blocked while this handler runs: delivered to the previous action as
  // soon as it returns.
  raise(signal);
  errno = saved_errno;
}

// Puts the handler in place for each signal that has another action now
// (a previous handler may have run and put its own back).
void InstallCleanupHandler() {
  std::lock_guard<std::mutex> lock(g_install_mutex);
  for (int i = 0; i < kSignalCount; ++i) {
    struct sigaction now;
    if (sigaction(kCleanupSignals[i], nullptr, &now) != 0) continue;
    bool ours = !(now.sa_flags & SA_SIGINFO) &&
                now.sa_handler == RemoveTemporariesOnSignal;
    if (ours || (!(now.sa_flags & SA_SIGINFO) && now.sa_handler == SIG_IGN)) {
      continue;
    }
    g_previous[i] = now;
    struct sigaction act;
    std::memset(&act, 0, sizeof act);
    act.sa_handler = RemoveTemporariesOnSignal;
    sigemptyset(&act.sa_mask);
    for (int s : kCleanupSignals) sigaddset(&act.sa_mask, s);
    act.sa_flags = SA_RESTART;
    sigaction(kCleanupSignals[i], &act, nullptr);
  }
}

// Holds the cleanup signals back on this thread while a temporary name and
// its entry here come into being or go together.
class CleanupSignalsBlocked {
 public:
  CleanupSignalsBlocked() {
    sigset_t set;
    sigemptyset(&set);
    for (int s : kCleanupSignals) sigaddset(&set, s);
    pthread_sigmask(SIG_BLOCK, &set, &saved_);
  }
  ~CleanupSignalsBlocked() { pthread_sigmask(SIG_SETMASK, &saved_, nullptr); }

 private:
  sigset_t saved_;
};

// Returns the slot taken, or null when all are in use (the name is then
// only removed on failure, as any other).
CleanupSlot* KeepForCleanup(int folder, const std::string& name) {
  InstallCleanupHandler();
  for (CleanupSlot& slot : g_slots) {
    bool expected = false;
    if (!slot.claimed.compare_exchange_strong(expected, true)) continue;
    std::snprintf(slot.name, sizeof slot.name, "%s", name.c_str());
    slot.folder.store(folder);
    return &slot;
  }
  return nullptr;
}

void ForgetForCleanup(CleanupSlot*& slot) {
  if (slot == nullptr) return;
  slot->folder.store(-1);
  slot->claimed.store(false);
  slot = nullptr;
}

// -- Names -----------------------------------------------------------------

std::string Join(const std::string& folder, const std::string& name) {
  if (folder == ".") return name;
  if (!folder.empty() && folder.back() == '/') return folder + name;
  return folder + "/" + name;
}

// Opens `name` in `folder` for looking at it only (O_PATH): nothing of a
// device or a FIFO is opened, and a link is the link itself.
int OpenToLook(int folder, const std::string& name, int flags = O_NOFOLLOW) {
  return openat(folder, name.c_str(), O_PATH | O_CLOEXEC | flags);
}

// The text of the link open (O_PATH) as `link`.
std::string LinkText(int link) {
  std::vector<char> text(PATH_MAX + 1);
  ssize_t n = readlinkat(link, "", text.data(), text.size());
  if (n < 0) ThrowErrno(errno);
  if (static_cast<std::size_t>(n) >= text.size()) ThrowErrno(ENAMETOOLONG);
  if (n == 0) ThrowErrno(ENOENT);
  return std::string(text.data(), static_cast<std::size_t>(n));
}

bool OnProc(int folder) {
  struct statfs fs;
  return fstatfs(folder, &fs) == 0 && fs.f_type == PROC_SUPER_MAGIC;
}

std::string UserName(uid_t uid) {
  std::vector<char> buffer(16384);
  struct passwd entry;
  struct passwd* found = nullptr;
  if (getpwuid_r(uid, &entry, buffer.data(), buffer.size(), &found) == 0 &&
      found != nullptr) {
    return entry.pw_name;
  }
  return "user " + std::to_string(uid);
}

// The system's rule for links, files and FIFOs in folders where every
// user may make them (fs.protected_symlinks, fs.protected_regular and
// fs.protected_fifos), applied whatever the system is told: such a link is
// followed, and such a file written, only when it is this process's user's
// or the folder owner's.
void CheckOwner(int folder, const struct stat& entry, const std::string& path,
                const std::string& folder_path) {
  struct stat f;
  if (fstat(folder, &f) != 0) ThrowErrno(errno);
  const bool open_to_all =
      (f.st_mode & (S_ISVTX | S_IWOTH)) == (S_ISVTX | S_IWOTH);
  if (!open_to_all || entry.st_uid == geteuid() || entry.st_uid == f.st_uid) {
    return;
  }
  throw NotOwnedError(path, UserName(entry.st_uid), folder_path,
                         UserName(f.st_uid), S_ISLNK(entry.st_mode));
}

// The process's file creation mask, read without changing it where the
// system tells it (Linux 4.7 and later), with read(2): a C++ stream would
// build the C++ library's locale at every conversion into a new file, and
// bring the code of the streams and locales into the program, for this
// one line.
mode_t CurrentUmask() {
  const Descriptor status(open("/proc/self/status", O_RDONLY | O_CLOEXEC));
  if (status.get() >= 0) {
    // "Umask:" is on the second line, well within the first page.
    char text[4096];
    std::size_t size = 0;
    while (size < sizeof text - 1) {
      const ssize_t n = read(status.get(), text + size, sizeof text - 1 - size);
      if (n < 0 && errno == EINTR) continue;
      if (n <= 0) break;
      size += static_cast<std::size_t>(n);
    }
    text[size] = '\0';
    for (const char* line = text; *line != '\0';) {
      if (std::strncmp(line, "Umask:", 6) == 0) {
        return static_cast<mode_t>(std::strtoul(line + 6, nullptr, 8));
      }
      const char* end = std::strchr(line, '\n');
      if (end == nullptr) break;
      line = end + 1;
    }
  }
  mode_t mask = umask(022);
  umask(mask);
  return mask;
}

bool ProcFdUsable() {
  static const bool usable = access("/proc/self/fd", X_OK) == 0;
  return usable;
}

std::string ProcFdPath(int fd) { return "/proc/self/fd/" + std::to_string(fd); }

// -- Reading ---------------------------------------------------------------

class PosixInput : public InputStream {
 public:
  explicit PosixInput(const std::string& path) {
    fd_ = Descriptor(open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NOCTTY));
    if (fd_.get() < 0) ThrowErrno(errno);
    if (fstat(fd_.get(), &st_) != 0) ThrowErrno(errno);
    if (S_ISDIR(st_.st_mode)) ThrowErrno(EISDIR);
    // By whatever name it was reached (/dev/stdin, /dev/tty, /dev/pts/3,
    // a link to one): it would wait for typing.
    if (S_ISCHR(st_.st_mode) && IsTerminalDescriptor(fd_.get())) {
      throw std::system_error(MakeErrorCode(FileFault::kTerminalInput));
    }
  }
  // A file already open as `fd`, which fstat gave `st`.
  PosixInput(Descriptor&& fd, const struct stat& st) : st_(st) {
    fd_ = std::move(fd);
  }

  std::size_t Read(std::span<std::uint8_t> buffer) override {
    for (;;) {
      ssize_t n = read(fd_.get(), buffer.data(), buffer.size());
      if (n >= 0) return static_cast<std::size_t>(n);
      if (errno != EINTR) ThrowErrno(errno);
    }
  }

  std::optional<std::uint64_t> Length() override {
    if (!S_ISREG(st_.st_mode)) return std::nullopt;
    return static_cast<std::uint64_t>(st_.st_size);
  }

 private:
  Descriptor fd_;
  struct stat st_;
};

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

// -- Writing ---------------------------------------------------------------

// Holds SIGPIPE back on this thread while writing to a pipe, so that a
// reader that goes away gives EPIPE instead of ending the process; a
// SIGPIPE raised meanwhile is taken back unless one was waiting before.
class SigpipeHeld {
 public:
  SigpipeHeld() {
    sigset_t set;
    sigemptyset(&set);
    sigaddset(&set, SIGPIPE);
    sigset_t pending;
    sigpending(&pending);
    was_pending_ = sigismember(&pending, SIGPIPE) == 1;
    pthread_sigmask(SIG_BLOCK, &set, &saved_);
  }
  ~SigpipeHeld() {
    if (broke_ && !was_pending_) {
      sigset_t set;
      sigemptyset(&set);
      sigaddset(&set, SIGPIPE);
      struct timespec none = {0, 0};
      while (sigtimedwait(&set, nullptr, &none) == -1 && errno == EINTR) {
      }
    }
    pthread_sigmask(SIG_SETMASK, &saved_, nullptr);
  }
  void Broke() { broke_ = true; }

 private:
  sigset_t saved_;
  bool was_pending_ = false;
  bool broke_ = false;
};

// A mode or owner that the file system cannot keep: refused (vfat), not
// offered (EOPNOTSUPP) or not implemented at all (some FUSE file systems).
bool NotPossibleHere(int e) {
  return e == EPERM || e == EOPNOTSUPP || e == ENOSYS;
}

class PosixOutput : public PendingOutput {
 public:
  // Only looking (LookUpOutput): the lookup and its checks, and nothing
  // created or opened to write.
  struct LookOnly {};

  PosixOutput(const std::string& path, bool unnamed_temporaries,
              bool exchange_names)
      : exchange_names_(exchange_names) {
    Find(path, unnamed_temporaries);
  }
  PosixOutput(const std::string& path, LookOnly) : look_only_(true) {
    Find(path, false);
  }

  ~PosixOutput() override { Discard(); }

  Kind kind() const override { return kind_; }
  const std::string& target() const override { return target_; }

  void Write(std::span<const std::uint8_t> bytes) override {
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

  void KeepAttributes() override {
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

  void Sync() override {
    if (fsync(fd_.get()) == 0) return;
    int e = errno;
    // A FIFO, a terminal or /dev/null has nothing to sync.
    if (kind_ == Kind::kInPlace &&
        (e == EINVAL || e == EROFS || e == EOPNOTSUPP)) {
      return;
    }
    ThrowErrno(e);
  }

  void Publish(const ReplaceRule& may_replace) override {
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

  // The new file has left its temporary name.
  void Placed() {
    CleanupSignalsBlocked blocked;
    ForgetForCleanup(cleanup_);
    temp_name_.clear();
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
  void PlaceAsTheRuleSays(const ReplaceRule& may_replace,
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

  enum class Exchange { kPlaced, kNothingThere, kUnsupported };

  // Exchanges the new file, at its temporary name, with what stands at the
  // name, and has the rule judge that at the temporary name: removed when
  // the rule lets it be replaced, else put back. While the temporary name
  // may hold the old file, it is not removed on a signal: the signals that
  // remove it wait on this thread, and it is not noted for removal.
  Exchange ExchangeAndJudge(const ReplaceRule& may_replace,
                            const struct stat& mine) {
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
  std::string ExchangeBack(const struct stat& mine) {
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
  bool PlaceAfterALook(const ReplaceRule& may_replace) {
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
  bool Holds(const std::string& name, const struct stat& st) const {
    struct stat now;
    return fstatat(folder_.get(), name.c_str(), &now, AT_SYMLINK_NOFOLLOW) ==
               0 &&
           SameFile(now, st);
  }

  // What `may_replace` says of what stands at `name` in the folder: a
  // regular file opened to be read (not through a link, and without waiting
  // for a lease), or null for anything else.
  std::string JudgeAt(const std::string& name, const ReplaceRule& may_replace) {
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

  void SyncFolder() override {
    if (!folder_can_sync_) return;
    if (fsync(folder_.get()) != 0 && errno != EINVAL) ThrowErrno(errno);
  }

  std::string Discard() noexcept override {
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

 private:
  void Find(const std::string& path, bool unnamed_temporaries) {
    if (path.empty()) ThrowErrno(ENOENT);
    try {
      // A name that another program turns into a link between the lookup
      // and the opening of its folder is looked up again.
      for (int attempt = 0;; ++attempt) {
        if (LookUp(path, unnamed_temporaries)) return;
        if (attempt == 3) ThrowErrno(ELOOP);
      }
    } catch (const NotOwnedError&) {
      Discard();
      throw;
    } catch (const std::system_error& e) {
      Discard();
      if (target_.empty() || target_ == path) throw;
      throw LinkTargetError(e.code(), target_);
    }
  }

  // Returns false when the name turned into a link meanwhile.
  bool LookUp(const std::string& path, bool unnamed_temporaries) {
    Walk(path);
    // Opened again to be synced; a folder that may be written but not
    // listed can still be used, it only cannot be synced.
    Descriptor listed(
        openat(folder_.get(), ".", O_RDONLY | O_DIRECTORY | O_CLOEXEC));
    if (listed.get() >= 0) {
      folder_ = std::move(listed);
    } else if (errno == EACCES) {
      folder_can_sync_ = false;
    } else {
      ThrowErrno(errno);
    }
    if (reached_.get() >= 0) return look_only_ || OpenReached();

    if (fstatat(folder_.get(), name_.c_str(), &old_, AT_SYMLINK_NOFOLLOW) !=
        0) {
      if (errno != ENOENT) ThrowErrno(errno);
      kind_ = Kind::kNew;
      if (look_only_) return true;
      umask_ = CurrentUmask();
    } else if (S_ISLNK(old_.st_mode)) {
      return false;
    } else if (S_ISDIR(old_.st_mode)) {
      ThrowErrno(EISDIR);
    } else {
      CheckOwner(folder_.get(), old_, Join(folder_path_, name_), folder_path_);
      if (look_only_) return true;
      if (!S_ISREG(old_.st_mode)) {
        kind_ = Kind::kInPlace;
        fd_ = Descriptor(openat(folder_.get(), name_.c_str(),
                                O_WRONLY | O_NOCTTY | O_CLOEXEC | O_NOFOLLOW));
        if (fd_.get() < 0) ThrowErrno(errno);
        struct stat st;
        if (fstat(fd_.get(), &st) != 0) ThrowErrno(errno);
        if (!S_ISREG(st.st_mode)) {
          RefuseTerminal();
          return true;
        }
        // A regular file took the place meanwhile: replace it instead.
        fd_.Close();
        old_ = st;
        CheckOwner(folder_.get(), old_, Join(folder_path_, name_),
                   folder_path_);
      }
      kind_ = Kind::kReplace;
    }
    CreateFile(unnamed_temporaries);
    return true;
  }

  // Walks `path` one name at a time, each looked up in the folder opened
  // before it, and leaves folder_ (opened to look only), folder_path_ and
  // name_ at what stands for it, which need not exist. A link is checked
  // (CheckOwner) and followed by its text from the folder it lies in, so
  // that the folder of what it leads to is the one this walk opened; in
  // /proc, where the text may name nothing (a pipe, a deleted file), the
  // system follows it instead, and what it leads to at the end is known
  // only by its descriptor, reached_. target_ is the path with the text of
  // the links put in.
  void Walk(const std::string& path) {
    target_ = path;
    reached_ = Descriptor();
    const bool absolute = path[0] == '/';
    folder_path_ = absolute ? "/" : ".";
    folder_ = Descriptor(OpenToLook(AT_FDCWD, folder_path_, O_DIRECTORY));
    if (folder_.get() < 0) ThrowErrno(errno);
    std::string rest = path;  // what is left, from folder_ on
    for (int hops = 0;;) {
      const std::size_t begin = rest.find_first_not_of('/');
      if (begin == std::string::npos) ThrowErrno(EISDIR);  // "/", "sub/"
      const std::size_t end = rest.find('/', begin);
      const std::string name = rest.substr(begin, end - begin);
      const bool last = end == std::string::npos;
      rest = last ? "" : rest.substr(end);
      if (last && (name == "." || name == "..")) ThrowErrno(EISDIR);
      if (name == ".") continue;
      Descriptor next(OpenToLook(folder_.get(), name));
      if (next.get() < 0) {
        if (errno != ENOENT || !last) ThrowErrno(errno);
        name_ = name;  // a new file
        return;
      }
      struct stat st;
      if (fstat(next.get(), &st) != 0) ThrowErrno(errno);
      if (S_ISLNK(st.st_mode)) {
        if (++hops > 40) {
          target_ = path;
          ThrowErrno(ELOOP);
        }
        CheckOwner(folder_.get(), st, Join(folder_path_, name), folder_path_);
        if (OnProc(folder_.get())) {
          next = Descriptor(OpenToLook(folder_.get(), name, 0));
          if (next.get() < 0 || fstat(next.get(), &st) != 0) ThrowErrno(errno);
          if (last) {
            if (S_ISDIR(st.st_mode)) ThrowErrno(EISDIR);
            reached_ = std::move(next);
            name_ = name;
            return;
          }
        } else {
          const std::string text = LinkText(next.get());
          if (text[0] == '/') {
            folder_path_ = "/";
            folder_ = Descriptor(OpenToLook(AT_FDCWD, "/", O_DIRECTORY));
            if (folder_.get() < 0) ThrowErrno(errno);
            target_ = text + rest;
          } else {
            target_ = Join(folder_path_, text + rest);
          }
          rest = text + rest;
          continue;
        }
      }
      if (last) {
        if (S_ISDIR(st.st_mode)) ThrowErrno(EISDIR);
        name_ = name;
        return;
      }
      if (!S_ISDIR(st.st_mode)) ThrowErrno(ENOTDIR);
      folder_ = std::move(next);
      folder_path_ = Join(folder_path_, name);
    }
  }

  // Opens for writing in place what a link in /proc led to: a pipe, a
  // socket, a device. Returns false when the link leads elsewhere now.
  bool OpenReached() {
    struct stat reached;
    if (fstat(reached_.get(), &reached) != 0) ThrowErrno(errno);
    if (S_ISREG(reached.st_mode)) {
      throw std::system_error(MakeErrorCode(FileFault::kReachedThroughProc));
    }
    kind_ = Kind::kInPlace;
    fd_ = Descriptor(
        openat(folder_.get(), name_.c_str(), O_WRONLY | O_NOCTTY | O_CLOEXEC));
    if (fd_.get() < 0) ThrowErrno(errno);
    struct stat st;
    if (fstat(fd_.get(), &st) != 0) ThrowErrno(errno);
    if (st.st_dev != reached.st_dev || st.st_ino != reached.st_ino) {
      fd_.Close();
      return false;
    }
    RefuseTerminal();
    return true;
  }

  void RefuseTerminal() {
    if (isatty(fd_.get()) == 1) {
      fd_.Close();
      throw std::system_error(MakeErrorCode(FileFault::kTerminal));
    }
  }

  void CreateFile(bool unnamed_temporaries) {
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
  void LinkUnderTemporaryName() {
    UnderTemporaryName([&](const std::string& name) {
      return linkat(AT_FDCWD, ProcFdPath(fd_.get()).c_str(), folder_.get(),
                    name.c_str(), AT_SYMLINK_FOLLOW) == 0;
    });
  }

  // Makes the file under a fresh temporary name, noted for removal on a
  // signal: `make(name)` returns false with errno set when it failed. The
  // signals that remove it wait until the name is noted.
  template <typename Make>
  void UnderTemporaryName(Make make) {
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

class PosixFiles : public FileSystem {
 public:
  PosixFiles(bool unnamed_temporaries, bool exchange_names)
      : unnamed_temporaries_(unnamed_temporaries),
        exchange_names_(exchange_names) {}

  std::unique_ptr<InputStream> OpenForReading(const std::string& path) override {
    return std::make_unique<PosixInput>(path);
  }
  std::unique_ptr<PendingOutput> CreateOutput(const std::string& path) override {
    return std::make_unique<PosixOutput>(path, unnamed_temporaries_,
                                         exchange_names_);
  }
  void LookUpOutput(const std::string& path) override {
    PosixOutput(path, PosixOutput::LookOnly{});
  }

 private:
  bool unnamed_temporaries_;
  bool exchange_names_;
};

}  // namespace

std::unique_ptr<FileSystem> MakePosixFiles(bool unnamed_temporaries,
                                           bool exchange_names) {
  return std::make_unique<PosixFiles>(unnamed_temporaries, exchange_names);
}

bool IsTerminalDescriptor(int fd) { return isatty(fd) == 1; }

FileSystem& NativeFiles() {
  static PosixFiles files(true, true);
  return files;
}

}  // namespace flash
