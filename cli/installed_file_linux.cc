#include "cli/installed_file.h"

#include <fcntl.h>
#include <link.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdint>
#include <cstring>
#include <deque>
#include <vector>

#include "convert/text.h"

// This program's own ELF header, which the linker places at the start of
// its first segment: the class, byte order and machine a module or program
// must have.
extern "C" const ElfW(Ehdr) __ehdr_start __attribute__((visibility("hidden")));

namespace wav2flash {
namespace {

// Who may own the file and each folder on its way: root, and the user
// whose rights the program runs with (the effective one, which the file's
// code would have).
bool MayOwn(uid_t uid) { return uid == 0 || uid == geteuid(); }

// Why the file, folder or link `st` at `shown` could hold another user's
// code, with what to change; "" when it cannot. The message calls the file
// at the path it was looked for "it", as the path is named before, and the
// file `kind` ("module").
std::string Untrusted(const struct stat& st, const std::string& shown,
                      const std::string& file, const std::string& kind) {
  const std::string must = ": the " + kind + " and the folders above it must be ";
  const std::string it = shown == file ? "it" : flash::Quoted(shown);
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

}  // namespace

Descriptor::~Descriptor() {
  if (fd_ >= 0) close(fd_);
}

std::filesystem::path ProgramFolder() {
  std::string exe(4096, '\0');
  const ssize_t n = readlink("/proc/self/exe", exe.data(), exe.size());
  if (n <= 0 || static_cast<std::size_t>(n) >= exe.size()) {
    return WZC_INSTALL_FULL_BINDIR;
  }
  exe.resize(static_cast<std::size_t>(n));
  return std::filesystem::path(exe).parent_path();
}

// Opens the file at the absolute `path` to read, as setuid programs check
// a path: from "/", each folder through the descriptor of the one before,
// and checked (Untrusted) before the next name in it is opened, so that
// what is checked is what is opened. A link on the way is followed where it
// is root's or the user's (a link in a folder that only they may change is
// theirs to set, as /lib in Debian's merged /usr), and its target is walked
// from "/" or from the link's folder with the same checks; the file's
// own name is opened without following a link, and without blocking (a
// FIFO); it must be a regular file. Returns why it was not opened, or "".
std::string OpenChecked(const std::string& path, const std::string& kind,
                        Descriptor& file) {
  struct Folder {
    Descriptor fd;
    std::string shown;  // its path, as walked
  };
  std::vector<Folder> folders;
  const auto enter = [&](Descriptor fd, std::string shown) {
    struct stat st {};
    if (fstat(fd.get(), &st) != 0) return std::string(std::strerror(errno));
    if (!S_ISDIR(st.st_mode)) return std::string(std::strerror(ENOTDIR));
    std::string why = Untrusted(st, shown, path, kind);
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
                   ? "it is a symbolic link, which is not followed: install the " +
                         kind + " itself there"
                   : std::strerror(errno);
      }
      struct stat st {};
      if (fstat(fd.get(), &st) != 0) return std::strerror(errno);
      if (!S_ISREG(st.st_mode)) {
        return "it is " + KindOf(st.st_mode) +
               ", not a regular file: install the " + kind + " there";
      }
      why = Untrusted(st, shown, path, kind);
      if (why.empty()) file = std::move(fd);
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
    why = Untrusted(st, shown, path, kind);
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

std::string ElfProblem(int fd, ElfKind kind) {
  const std::string noun = kind == ElfKind::kModule ? "module" : "program";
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
           "): install the " + noun + " built with wav2flash";
  }
  // A program is position-independent (ET_DYN) or not (ET_EXEC).
  if (h.e_type != ET_DYN && (kind == ElfKind::kModule || h.e_type != ET_EXEC)) {
    return std::string(kind == ElfKind::kModule ? "it is no shared library"
                                                : "it is no program") +
           " (ELF type " + std::to_string(h.e_type) + "): install the " + noun +
           " built with wav2flash";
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


}  // namespace wav2flash
