// Where an output's path leads on Linux (file_system_linux.h): the path
// walked one name at a time, each link on the way checked before it is
// followed and followed by its text, the links of /proc followed by the
// system, and what stands at the end: nothing (a new file), a regular file
// (replaced), a FIFO or a device (written in place; a terminal refused).
// With the file system's entry, its inputs, and what a name is asked by
// itself (IsSameFile, RegularFileLength).
#include <fcntl.h>
#include <limits.h>
#include <linux/magic.h>
#include <pwd.h>
#include <sys/stat.h>
#include <sys/vfs.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "convert/file_system_linux.h"
#include "convert/file_system_posix.h"

namespace flash {
namespace linux_files {
namespace {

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

// The process's file creation mask, which a new file's mode takes once it
// is complete, read as the lookup finds its name free (LookUp). Read
// without changing it where the system tells it (Linux 4.7 and later),
// with read(2): a C++ stream would build the C++ library's locale at every
// conversion into a new file, and bring the code of the streams and
// locales into the program, for this one line.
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

}  // namespace

// -- Reading ---------------------------------------------------------------

PosixInput::PosixInput(const std::string& path) {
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

PosixInput::PosixInput(Descriptor&& fd, const struct stat& st) : st_(st) {
  fd_ = std::move(fd);
}

std::size_t PosixInput::Read(std::span<std::uint8_t> buffer) {
  for (;;) {
    ssize_t n = read(fd_.get(), buffer.data(), buffer.size());
    if (n >= 0) return static_cast<std::size_t>(n);
    if (errno != EINTR) ThrowErrno(errno);
  }
}

std::optional<std::uint64_t> PosixInput::Length() {
  if (!S_ISREG(st_.st_mode)) return std::nullopt;
  return static_cast<std::uint64_t>(st_.st_size);
}

// -- The lookup of an output -----------------------------------------------

PosixOutput::PosixOutput(const std::string& path, bool unnamed_temporaries,
                         bool exchange_names)
    : exchange_names_(exchange_names) {
  Find(path, unnamed_temporaries);
}

PosixOutput::PosixOutput(const std::string& path, LookOnly) : look_only_(true) {
  Find(path, false);
}

void PosixOutput::Find(const std::string& path, bool unnamed_temporaries) {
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
bool PosixOutput::LookUp(const std::string& path, bool unnamed_temporaries) {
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
        RefuseIfOpenedATerminal();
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
void PosixOutput::Walk(const std::string& path) {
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
bool PosixOutput::OpenReached() {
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
  RefuseIfOpenedATerminal();
  return true;
}

// What was opened to be written in place is not a terminal, where binary
// data does not belong: a terminal is closed and refused.
void PosixOutput::RefuseIfOpenedATerminal() {
  if (isatty(fd_.get()) == 1) {
    fd_.Close();
    throw std::system_error(MakeErrorCode(FileFault::kTerminal));
  }
}

// -- The file system -------------------------------------------------------

namespace {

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
}  // namespace linux_files

std::unique_ptr<FileSystem> MakePosixFiles(bool unnamed_temporaries,
                                           bool exchange_names) {
  return std::make_unique<linux_files::PosixFiles>(unnamed_temporaries,
                                                   exchange_names);
}

bool IsTerminalDescriptor(int fd) { return isatty(fd) == 1; }

namespace {

// What the name `path` leads to, links followed, into `st`: false where
// nothing is there or it cannot be looked at.
bool Stat(const std::string& path, struct stat* st) {
  return stat(path.c_str(), st) == 0;
}

}  // namespace

bool IsSameFile(const std::string& a, const std::string& b) {
  struct stat first, second;
  // A FIFO or a device is written in place, never replaced.
  auto replaced = [](const struct stat& st) {
    return S_ISREG(st.st_mode) || S_ISDIR(st.st_mode);
  };
  return Stat(a, &first) && Stat(b, &second) && replaced(first) &&
         replaced(second) && first.st_dev == second.st_dev &&
         first.st_ino == second.st_ino;
}

std::optional<std::uint64_t> RegularFileLength(const std::string& path) {
  struct stat st;
  if (!Stat(path, &st) || !S_ISREG(st.st_mode)) return std::nullopt;
  return static_cast<std::uint64_t>(st.st_size);
}

FileSystem& NativeFiles() {
  static linux_files::PosixFiles files(true, true);
  return files;
}

}  // namespace flash
