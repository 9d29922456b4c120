// The files of wav2flash's own installation that it loads or starts (its
// module, wav2flash-chip), opened where they are installed relative to the
// running program, and only where no user but root and the one running the
// program could have put or changed them, and only whole and built for
// this machine: all checked before any of their code runs. Linux only.
#ifndef WZC_CLI_INSTALLED_FILE_H_
#define WZC_CLI_INSTALLED_FILE_H_

#include <filesystem>
#include <string>
#include <utility>

namespace wav2flash {

// A descriptor, closed when it goes out of scope unless released.
class Descriptor {
 public:
  explicit Descriptor(int fd = -1) : fd_(fd) {}
  Descriptor(Descriptor&& other) noexcept : fd_(std::exchange(other.fd_, -1)) {}
  Descriptor& operator=(Descriptor&& other) noexcept {
    std::swap(fd_, other.fd_);
    return *this;
  }
  ~Descriptor();
  int get() const { return fd_; }
  int release() { return std::exchange(fd_, -1); }

 private:
  int fd_;
};

// The folder of the running program: where it is, whatever name it was
// started by; where it is installed when /proc cannot tell.
std::filesystem::path ProgramFolder();

// Opens the file at the absolute `path` to read into `file`, as setuid
// programs check a path (see installed_file_linux.cc): each folder on the
// way, each link and the file itself must be root's or the user's and
// writable by no one else; the file's own name must be no link, and it a
// regular file. Returns why it was not opened, "" when it was; `kind`
// names the file in the reason ("module": "the module and the folders above
// it must be ...").
std::string OpenChecked(const std::string& path, const std::string& kind,
                        Descriptor& file);

// What the ELF file must be: a shared library, or a program.
enum class ElfKind { kModule, kProgram };

// Why the ELF file `fd` cannot be loaded or started safely: the loader maps
// each segment from the file, and a segment that lies past its end is read
// as SIGBUS. Its headers and every segment (those loaded, and the dynamic
// section and notes that the loader reads in them) must lie within it, it
// must be of `kind`, and its class, byte order and machine must be this
// program's. "" when it can.
std::string ElfProblem(int fd, ElfKind kind);

}  // namespace wav2flash

#endif  // WZC_CLI_INSTALLED_FILE_H_
