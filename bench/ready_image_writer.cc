// What the plain conversion of wav2flash is measured against as a whole
// process (process_bench): a C++ program that has the 4 MiB image ready in
// memory and writes it into a new file as wav2flash writes one, without a
// name until it is complete: a nameless file in the folder (O_TMPFILE), one
// write, its final mode, then its name (linkat).
//
//   ready_image_writer OUTPUT     (OUTPUT must not exist yet)
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdint>
#include <cstdio>
#include <string>
#include <vector>

int main(int argc, char** argv) {
  if (argc != 2) return 2;
  const std::string output = argv[1];
  const std::size_t slash = output.rfind('/');
  const std::string folder =
      slash == std::string::npos ? "." : output.substr(0, slash + 1);
  // Silence, every period half ones: bytes FF and 00.
  std::vector<std::uint8_t> image(4194304);
  for (std::size_t i = 0; i < image.size(); ++i) {
    image[i] = i % 32 < 16 ? 0xFF : 0x00;
  }
  const int dir = open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  const int fd = openat(dir, ".", O_TMPFILE | O_WRONLY | O_CLOEXEC, 0600);
  if (dir < 0 || fd < 0) return 1;
  if (write(fd, image.data(), image.size()) != static_cast<ssize_t>(image.size())) {
    return 1;
  }
  if (fchmod(fd, 0644) != 0) return 1;
  const std::string self = "/proc/self/fd/" + std::to_string(fd);
  if (linkat(AT_FDCWD, self.c_str(), dir, output.c_str(), AT_SYMLINK_FOLLOW) != 0) {
    return 1;
  }
  return close(fd) == 0 && close(dir) == 0 ? 0 : 1;
}
