// The least a program does to make an image file, what the plain
// conversion of wav2flash is measured against as a whole process
// (process_bench): it writes the 4 MiB of an image into a new file as
// wav2flash writes one, from one buffer of 192 KiB (wav2flash's piece, which
// stays in the processor's cache) filled once, in 22 writes, and without a
// name until it is complete: a nameless file in the folder (O_TMPFILE), its
// final mode, then its name (linkat). It reads no input and uses nothing of
// the C++ library, so that it loads only the C library.
//
//   least_image_writer OUTPUT     (OUTPUT must not exist yet)
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdint>
#include <cstdio>
#include <cstring>

namespace {

constexpr std::size_t kImageSize = 4194304;
constexpr std::size_t kPieceSize = 196608;  // 1,024 sample slots of 192 bytes

// Silence, every period half ones: bytes FF and 00.
std::uint8_t piece[kPieceSize];

}  // namespace

int main(int argc, char** argv) {
  if (argc != 2) return 2;
  const char* output = argv[1];
  const char* slash = std::strrchr(output, '/');
  char folder[4096] = ".";
  if (slash != nullptr) {
    const std::size_t n = static_cast<std::size_t>(slash - output) + 1;
    if (n >= sizeof folder) return 2;
    std::memcpy(folder, output, n);
    folder[n] = '\0';
  }
  for (std::size_t i = 0; i < kPieceSize; ++i) {
    piece[i] = i % 32 < 16 ? 0xFF : 0x00;
  }
  const int dir = open(folder, O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  const int fd = openat(dir, ".", O_TMPFILE | O_WRONLY | O_CLOEXEC, 0600);
  if (dir < 0 || fd < 0) return 1;
  for (std::size_t at = 0; at < kImageSize; at += kPieceSize) {
    const std::size_t n = kImageSize - at < kPieceSize ? kImageSize - at : kPieceSize;
    if (write(fd, piece, n) != static_cast<ssize_t>(n)) return 1;
  }
  if (fchmod(fd, 0644) != 0) return 1;
  char self[32];
  std::snprintf(self, sizeof self, "/proc/self/fd/%d", fd);
  if (linkat(AT_FDCWD, self, dir, output, AT_SYMLINK_FOLLOW) != 0) return 1;
  return close(fd) == 0 && close(dir) == 0 ? 0 : 1;
}
