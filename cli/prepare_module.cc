#include "cli/prepare_module.h"

#ifndef _WIN32
#include <dlfcn.h>
#include <fcntl.h>
#include <link.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdint>
#include <cstring>
#include <deque>
#include <filesystem>
#include <utility>
#include <vector>

// This program's own ELF header, which the linker places at the start of
// its first segment: the class, byte order and machine a module must have.
extern "C" const ElfW(Ehdr) __ehdr_start __attribute__((visibility("hidden")));
#endif

#include "convert/text.h"

namespace wav2flash {
namespace {

// The table, or why there is none: the module's path and the reason, the
// option that needs it to be filled in.
struct Loaded {
  const WzcPrepareModule* table = nullptr;
  std::string path;
  std::string reason;          // when it cannot be loaded
  std::string other_version;   // when it is of another version
  std::size_t other_size = 0;  // when its table is of another size
};

#ifdef _WIN32

Loaded Load() {
  Loaded loaded;
  loaded.table = wzc_prepare_module();
  return loaded;
}

#else

// The folder of the running program: where it is, whatever name it was
// started by; where it is installed when /proc cannot tell.
std::filesystem::path ProgramFolder() {
  std::string exe(4096, '\0');
  const ssize_t n = readlink("/proc/self/exe", exe.data(), exe.size());
  if (n <= 0 || static_cast<std::size_t>(n) >= exe.size()) {
    return WZC_INSTALL_FULL_BINDIR;
  }
  exe.resize(static_cast<std::size_t>(n));
  return std::filesystem::path(exe).parent_path();
}

// What dlerror() says, without the file's name that it begins with.
std::string LoaderReason(const std::string& path) {
  const char* said = dlerror();
  std::string reason = said != nullptr ? said : "unknown error";
  if (reason.starts_with(path + ": ")) reason.erase(0, path.size() + 2);
  return reason;
}

// A descriptor, closed when it goes out of scope unless released.
class Descriptor {
 public:
  explicit Descriptor(int fd = -1) : fd_(fd) {}
  Descriptor(Descriptor&& other) noexcept : fd_(std::exchange(other.fd_, -1)) {}
  Descriptor& operator=(Descriptor&& other) noexcept {
    std::swap(fd_, other.fd_);
    return *this;
  }
  ~Descriptor() {
    if (fd_ >= 0) close(fd_);
  }
  int get() const { return fd_; }
  int release() { return std::exchange(fd_, -1); }

 private:
  int fd_;
};

// Who may own the module and each folder on its way: root, and the user
// whose rights the program runs with (the effective one, which the module's
// code would have).
bool MayOwn(uid_t uid) { return uid == 0 || uid == geteuid(); }

// Why the file, folder or link `st` at `shown` could hold another user's
// module, with what to change; "" when it cannot. The message calls the
// module at the path it was looked for "it", as the path is named before.
std::string Untrusted(const struct stat& st, const std::string& shown,
                      const std::string& module) {
  const std::string must = ": the module and the folders above it must be ";
  const std::string it = shown == module ? "it" : flash::Quoted(shown);
  if (!MayOwn(st.st_uid)) {
    std::string whose = "root's";
    if (const uid_t me = geteuid(); me != 0) {
      whose += " or those of user " + std::to_string(me) + ", who runs wav2flash";
    }
    return it + " belongs to user " + std::to_string(st.st_uid) + must + whose;
  }
  // A link's own mode means nothing; it is changed only through its folder.
  if (S_ISLNK(st.st_mode)) return "";
  // In a sticky folder (as /tmp) no one but its owner and root may remove or
  // rename another's name, so it may let others add names: the name in it
  // that leads on is checked next, and must be root's or the user's.
  if (S_ISDIR(st.st_mode) && (st.st_mode & S_ISVTX) != 0) return "";
  if ((st.st_mode & S_IWOTH) != 0) {
    return it + " is writable by every user" + must +
           "writable by no other user (chmod o-w " + flash::Quoted(shown) + ")";
  }
  if ((st.st_mode & S_IWGRP) != 0 && st.st_gid != 0) {
    return it + " is writable by group " + std::to_string(st.st_gid) +
           must + "writable by no group but root's (chmod g-w " +
           flash::Quoted(shown) + ")";
  }
  return "";
}

// What a file that is not a regular one is.
std::string KindOf(mode_t mode) {
  if (S_ISDIR(mode)) return "a folder";
  if (S_ISFIFO(mode)) return "a FIFO";
  if (S_ISSOCK(mode)) return "a socket";
  if (S_ISCHR(mode)) return "a character device";
  if (S_ISBLK(mode)) return "a block device";
  return "no regular file";
}

// The names of `path` from its start, empty ones left out.
void PushNames(const std::string& path, std::deque<std::string>& names) {
  std::deque<std::string> these;
  for (std::size_t at = 0; at <= path.size();) {
    const std::size_t end = std::min(path.find('/', at), path.size());
    if (end > at) these.push_back(path.substr(at, end - at));
    at = end + 1;
  }
  names.insert(names.begin(), these.begin(), these.end());
}

// Opens the module at the absolute `path` to read, as setuid programs check
// a path: from "/", each folder through the descriptor of the one before,
// and checked (Untrusted) before the next name in it is opened, so that
// what is checked is what is opened. A link on the way is followed where it
// is root's or the user's (a link in a folder that only they may change is
// theirs to set, as /lib in Debian's merged /usr), and its target is walked
// from "/" or from the link's folder with the same checks; the module's
// own name is opened without following a link, and without blocking (a
// FIFO); it must be a regular file. Returns why it was not opened, or "".
std::string OpenChecked(const std::string& path, Descriptor& module) {
  struct Folder {
    Descriptor fd;
    std::string shown;  // its path, as walked
  };
  std::vector<Folder> folders;
  const auto enter = [&](Descriptor fd, std::string shown) {
    struct stat st {};
    if (fstat(fd.get(), &st) != 0) return std::string(std::strerror(errno));
    if (!S_ISDIR(st.st_mode)) return std::string(std::strerror(ENOTDIR));
    std::string why = Untrusted(st, shown, path);
    if (why.empty()) folders.push_back({std::move(fd), std::move(shown)});
    return why;
  };
  std::string why =
      enter(Descriptor(open("/", O_PATH | O_DIRECTORY | O_CLOEXEC)), "/");
  if (!why.empty()) return why;

  std::deque<std::string> names;
  PushNames(path, names);
  int links = 0;
  while (!names.empty()) {
    const std::string name = names.front();
    names.pop_front();
    if (name == ".") continue;
    if (name == "..") {
      if (folders.size() > 1) folders.pop_back();
      continue;
    }
    const Folder& here = folders.back();
    const std::string shown = (here.shown == "/" ? "" : here.shown) + "/" + name;
    if (names.empty()) {
      Descriptor fd(openat(here.fd.get(), name.c_str(),
                           O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC | O_NOCTTY));
      if (fd.get() < 0) {
        return errno == ELOOP
                   ? "it is a symbolic link, which is not followed: install the "
                     "module itself there"
                   : std::strerror(errno);
      }
      struct stat st {};
      if (fstat(fd.get(), &st) != 0) return std::strerror(errno);
      if (!S_ISREG(st.st_mode)) {
        return "it is " + KindOf(st.st_mode) +
               ", not a regular file: install the module there";
      }
      why = Untrusted(st, shown, path);
      if (why.empty()) module = std::move(fd);
      return why;
    }
    Descriptor fd(openat(here.fd.get(), name.c_str(), O_PATH | O_NOFOLLOW | O_CLOEXEC));
    if (fd.get() < 0) return std::strerror(errno);
    struct stat st {};
    if (fstat(fd.get(), &st) != 0) return std::strerror(errno);
    if (!S_ISLNK(st.st_mode)) {
      why = enter(std::move(fd), shown);
      if (!why.empty()) return why;
      continue;
    }
    why = Untrusted(st, shown, path);
    if (!why.empty()) return why;
    // As many links as the kernel follows in one path.
    if (++links > 40) return std::strerror(ELOOP);
    std::string target(4096, '\0');
    const ssize_t n = readlinkat(fd.get(), "", target.data(), target.size());
    if (n < 0) return std::strerror(errno);
    if (n == 0) return std::strerror(ENOENT);  // as the kernel has an empty link
    if (static_cast<std::size_t>(n) >= target.size()) return std::strerror(ENAMETOOLONG);
    target.resize(static_cast<std::size_t>(n));
    if (target.starts_with('/')) folders.erase(folders.begin() + 1, folders.end());
    PushNames(target, names);
  }
  return std::strerror(EISDIR);  // the path ends at a folder
}

// Why the ELF file `fd` cannot be loaded safely: the loader maps each
// segment from the file, and a segment that lies past its end is read as
// SIGBUS. Its headers and every segment (those loaded, and the dynamic
// section and notes that the loader reads in them) must lie within it, and
// its class, byte order and machine must be this program's. "" when it can.
std::string ElfProblem(int fd) {
  struct stat st {};
  if (fstat(fd, &st) != 0) return std::strerror(errno);
  const auto size = static_cast<std::uint64_t>(st.st_size);
  const std::string cut = "it has " + flash::Grouped(size) +
                          " bytes, fewer than its ELF headers describe (it is cut "
                          "short): install it again";
  if (size == 0) return "it is empty: install it again";
  ElfW(Ehdr) h{};
  const ssize_t got = pread(fd, &h, sizeof h, 0);
  if (got < 0) return std::strerror(errno);
  const auto n = static_cast<std::size_t>(got);
  if (std::memcmp(h.e_ident, ELFMAG, std::min<std::size_t>(n, SELFMAG)) != 0) {
    return "invalid ELF header";
  }
  if (n < sizeof h) return cut;
  const ElfW(Ehdr)& ours = __ehdr_start;
  if (h.e_ident[EI_CLASS] != ours.e_ident[EI_CLASS] ||
      h.e_ident[EI_DATA] != ours.e_ident[EI_DATA] || h.e_machine != ours.e_machine) {
    const auto said = [](const ElfW(Ehdr)& e) {
      return std::to_string(e.e_ident[EI_CLASS]) + ", " +
             std::to_string(e.e_ident[EI_DATA]) + ", " + std::to_string(e.e_machine);
    };
    return "it is built for another machine than this program (its ELF class, "
           "byte order and machine are " +
           said(h) + "; this program's are " + said(ours) +
           "): install the module built with wav2flash";
  }
  if (h.e_type != ET_DYN) {
    return "it is no shared library (ELF type " + std::to_string(h.e_type) +
           "): install the module built with wav2flash";
  }
  if (h.e_phentsize != sizeof(ElfW(Phdr)) || h.e_phnum == 0 || h.e_phnum == PN_XNUM) {
    return "its ELF headers are damaged: install it again";
  }
  const std::uint64_t table = std::uint64_t{h.e_phnum} * sizeof(ElfW(Phdr));
  if (h.e_phoff > size || table > size - h.e_phoff) return cut;
  std::vector<ElfW(Phdr)> segments(h.e_phnum);
  if (pread(fd, segments.data(), table, static_cast<off_t>(h.e_phoff)) !=
      static_cast<ssize_t>(table)) {
    return cut;
  }
  for (const ElfW(Phdr)& p : segments) {
    if (p.p_offset > size || p.p_filesz > size - p.p_offset) return cut;
  }
  return "";
}

Loaded Load() {
  Loaded loaded;
  loaded.path = (ProgramFolder() / WZC_PREPARE_MODULE_PATH).lexically_normal().string();
  Descriptor fd;
  loaded.reason = OpenChecked(loaded.path, fd);
  if (loaded.reason.empty()) loaded.reason = ElfProblem(fd.get());
  if (!loaded.reason.empty()) return loaded;
  // Loaded through the descriptor that was checked, whatever stands at its
  // name by now. The descriptor stays open as long as the module, which the
  // loader (and a debugger) knows by this path.
  const std::string checked = "/proc/self/fd/" + std::to_string(fd.get());
  void* handle = dlopen(checked.c_str(), RTLD_NOW | RTLD_LOCAL);
  if (handle == nullptr) {
    loaded.reason = access("/proc/self/fd", X_OK) == 0
                        ? LoaderReason(checked)
                        : "it is loaded through /proc/self/fd, which cannot be "
                          "reached: mount /proc";
    return loaded;
  }
  fd.release();
  using Entry = const WzcPrepareModule* (*)();
  const auto entry =
      reinterpret_cast<Entry>(dlsym(handle, WZC_PREPARE_MODULE_ENTRY));
  if (entry == nullptr) {
    loaded.reason = LoaderReason(checked);
    return loaded;
  }
  loaded.table = entry();
  return loaded;
}

#endif

// The loaded table, if it is of this program's version and size, read in
// that order from the two members that every version has first; else why
// not.
Loaded Checked(Loaded loaded) {
  if (loaded.table == nullptr) {
    if (loaded.reason.empty()) loaded.other_version = "unknown";
    return loaded;
  }
  const WzcPrepareModule& table = *loaded.table;
  loaded.table = nullptr;
  const std::string version = table.version != nullptr ? table.version : "unknown";
  if (version != WZC_PREPARE_MODULE_VERSION) {
    loaded.other_version = version;
  } else if (table.size != sizeof(WzcPrepareModule)) {
    loaded.other_size = table.size;
  } else {
    loaded.table = &table;
  }
  return loaded;
}

const Loaded& Module() {
  static const Loaded loaded = Checked(Load());
  return loaded;
}

}  // namespace

const WzcPrepareModule& PrepareModule(const std::string& flag) {
  const Loaded& m = Module();
  if (m.table != nullptr) return *m.table;
  const std::string module = "the module " + flash::Quoted(m.path);
  const std::string needs = " that " + flash::Quoted(flag) + " needs";
  if (!m.other_version.empty()) {
    throw ModuleError(module + needs + " is of version " + m.other_version +
                      ", not of this wav2flash's " + WZC_PREPARE_MODULE_VERSION +
                      ": install the two together");
  }
  if (m.other_size != 0) {
    throw ModuleError(module + needs + " has a table of " +
                      flash::Grouped(m.other_size) + " bytes, not of the " +
                      flash::Grouped(sizeof(WzcPrepareModule)) +
                      " of this wav2flash: install the two together");
  }
  throw ModuleError("cannot load " + module + needs + ": " + m.reason);
}

}  // namespace wav2flash
